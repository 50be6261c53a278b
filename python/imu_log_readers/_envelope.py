"""Exact envelopes of a log: per bin of frames, what a plot of any size needs."""

from typing import Any, Optional

import numpy as np
import numpy.typing as npt

from . import _arguments as args
from . import _core
from ._arguments import PathArg
from ._layout import warn_if_implausible
from ._summary import finish_range_call, log_size, range_call

# The envelope's fields, as the core names them and in its order.
FIELDS = _core.ENVELOPE_FIELDS


class Envelope:
    """Per bin of frames, the bounds of every channel and what the stamps and damage did there.

    The selected frames are split into ``bins`` bins exactly: of n frames, bin j holds the
    selection's frames ``j * n // bins`` up to ``(j + 1) * n // bins``; with more bins than
    frames some are empty. A channel is a column of the reader's first output (``inertial``,
    ``temperatures`` or ``records``), in its order.

    Attributes
    ----------
    reader : str
    imu_count : int or None
    frames : int
        Frames selected, in all bins.
    bins : int
    first_frame : numpy.ndarray
        int64, per bin: the whole read's number (from 0) of its first frame; an empty bin holds
        that of the next frame after it.
    minimum, maximum : numpy.ndarray
        float64, bins x channels: every value of every reader is exact in them; float channels
        ignore NaN; NaN for a bin without a number (an empty one).
    count : numpy.ndarray
        int64, frames per bin.
    first_unwrapped, last_unwrapped : numpy.ndarray
        int64, per bin: the unwrapped stamps of its first and last frame (the whole read's, as
        ``unwrap_time_stamps`` gives them); 0 for an empty bin and for ``record14_scan``.
    largest_step : numpy.ndarray
        int64, per bin: of the steps into its frames from the frame before each in the whole
        read, the one of the largest size, with its sign (a gap is a large step forward, a jump
        back below 0); 0 without a step.
    rejected_bytes : numpy.ndarray
        int64, per bin: the bytes outside frames right before its frames (rejected runs), and in
        the last bin, when the selection runs to the log's last frame, the bytes after it. Over a
        whole log they add up to the bytes no frame holds. A frame range counts the step and run
        into its first frame too; a time-stamp range only those between its own neighbouring
        frames.
    """

    first_frame: npt.NDArray[np.int64]
    minimum: npt.NDArray[np.float64]
    maximum: npt.NDArray[np.float64]
    count: npt.NDArray[np.int64]
    first_unwrapped: npt.NDArray[np.int64]
    last_unwrapped: npt.NDArray[np.int64]
    largest_step: npt.NDArray[np.int64]
    rejected_bytes: npt.NDArray[np.int64]

    def __init__(self, reader: str, imu_count: Optional[int],
                 answer: _core.EnvelopeAnswer) -> None:
        self.reader = reader
        self.imu_count = imu_count
        self.frames = int(answer.frames)
        for name in FIELDS:
            setattr(self, name, np.asarray(getattr(answer, name)))
        self.bins = int(self.count.shape[0])

    def __repr__(self) -> str:
        return (f"Envelope(reader={self.reader!r}, frames={self.frames}, bins={self.bins}, "
                f"channels={self.minimum.shape[1]})")


def _bins_argument(bins: object) -> int:
    """`bins` as an int64 for the core, which decides whether it is a number of bins."""
    value = args.integer_argument("bins", bins)
    return max(-2**63, min(value, 2**63 - 1))


def envelope(path: PathArg, reader: Optional[str] = None, imu_count: Optional[int] = None, *,
             bins: Any, frames: Any = None, time_stamps: Any = None, index: Any = None,
             threads: Optional[int] = None) -> Envelope:
    """The exact envelope of a log, or of a range of it, in bins of frames, in one pass.

    Every spike is in it: a bin's bounds are those of all its frames. Memory is the bins', not
    the log's.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    reader : str, optional
        The reader's name; None takes the best of ``guess(path)`` (and its IMU count, unless
        one is given).
    imu_count : int, optional
        For the array readers.
    bins : int
        Bins to split the frames into, 1 or more.
    frames : tuple or slice, optional
        ``(start, stop)``, 0-based and half-open as a slice of the whole read.
    time_stamps : tuple, optional
        ``(first, last)``: frames whose unwrapped stamp t has first <= t <= last.
    index : LogIndex or path, optional
        With a range, read only the blocks that hold it.
    threads : int, optional
        Threads to read on: 1 or more; None (the default) for every CPU this process may use.
        The envelope is the same whatever the count. A whole log or a frame range is one pass
        on them; a range through an index is read in groups of its blocks on them; a
        time-stamp range without an index is counted and then read, on one thread.

    Returns
    -------
    Envelope

    Warns
    -----
    ImplausibleLayoutWarning
        For a whole log, when less than half of its bytes lie in accepted frames.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError
        As for ``info``.
    TypeError, ValueError
        For wrong arguments, a log that no reader fits (reader None), or an index that does not
        fit the log.
    """
    count_of_bins = _bins_argument(bins)
    call = range_call(path, reader, imu_count, frames, time_stamps, index, threads)
    answer = _core.envelope(args.encode_path(path), call.entry["name"], call.imus, call.used_index,
                            call.by_stamps, call.first, call.stop, count_of_bins, call.threads)
    finish_range_call(answer, path)
    result = Envelope(call.entry["name"], call.imu_count, answer)
    if not call.ranged:
        warn_if_implausible(path, call.entry, call.imus, result.frames, log_size(path))
    return result
