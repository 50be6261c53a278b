"""Exact summaries of a log in one pass."""

import math
import os
from typing import Any, Dict, NamedTuple, Optional

import numpy as np
import numpy.typing as npt

from . import _arguments as args
from . import _description
from . import _core
from ._arguments import PathArg
from ._index import core_index, index_for, raise_mismatch
from ._layout import warn_if_implausible
from ._ranges import selection
from ._results import deprecated_stamp, in_seconds, tick_rate_argument
from ._survey import guess

# The stamps' fields, from the core's table (name in info, in a summary): a summary holds them
# under info's names, and for one release the first and last stamps under the summary's old names
# too (first_time_stamp and last_time_stamp, the same unwrapped values).
STAMP_NAMES = tuple(name for name, _ in _core.STAMP_FIELDS)
DEPRECATED_TIME_FIELDS = {old: name for name, old in _core.STAMP_FIELDS if old != name}
# The time fields as_dict gives.
TIME_FIELDS = STAMP_NAMES + ("duration_seconds", "median_step_seconds")


class Summary:
    """Per value channel statistics of a log, or of a range of it (``summary``).

    A channel is a column of the reader's first output (``inertial``, ``temperatures`` or
    ``records``); each attribute below holds one entry per channel. Integer channels are summed
    exactly, so that ``mean`` and ``variance`` are those of the whole read in exact arithmetic,
    rounded once; float channels use compensated sums, and their ``minimum`` and ``maximum``
    ignore NaN (as ``numpy.nanmin`` does).

    Attributes
    ----------
    reader : str
    imu_count : int or None
    frames : int
        Frames summarised.
    marks : int
        Rejected candidates among them (all of the log's for a whole log).
    count : numpy.ndarray
        int64, frames per channel.
    mean, variance, minimum, maximum : numpy.ndarray
        float64; ``variance`` divides by the count, as ``numpy.var`` does (NaN without frames).
    first_unwrapped, last_unwrapped : int or None
        The first and last frames' unwrapped time stamps (the whole read's, as
        ``unwrapped_time_stamps`` gives them); None for ``record14_scan`` and without frames.
    wraps : int or None
        Times the stamps started again at 0 in between.
    duration : int or None
        last_unwrapped - first_unwrapped, in ticks.
    median_step : float or None
        The median step between neighbouring stamps.
    gaps : int or None
        Steps larger than ``GAP_FACTOR`` (1.5) times the median step.
    duration_seconds, median_step_seconds : float or None
        With ``tick_hz``: ``duration`` and ``median_step`` in seconds.
    first_time_stamp, last_time_stamp : int or None
        Deprecated names of ``first_unwrapped`` and ``last_unwrapped`` (the same values, with a
        DeprecationWarning): raw stamps are named ``*_time_stamp`` elsewhere, as ``info``'s.
    """

    GAP_FACTOR = _core.GAP_FACTOR

    count: npt.NDArray[np.int64]
    mean: npt.NDArray[np.float64]
    variance: npt.NDArray[np.float64]
    minimum: npt.NDArray[np.float64]
    maximum: npt.NDArray[np.float64]
    first_unwrapped: Optional[int]
    last_unwrapped: Optional[int]
    wraps: Optional[int]
    duration: Optional[int]
    median_step: Optional[float]
    gaps: Optional[int]
    duration_seconds: Optional[float]
    median_step_seconds: Optional[float]

    def __init__(self, reader: str, imu_count: Optional[int], answer: _core.SummaryAnswer,
                 tick_hz: Optional[float] = None) -> None:
        self.reader = reader
        self.imu_count = imu_count
        self.frames = int(answer.frames)
        self.marks = int(answer.marks)
        for name in ("count", "mean", "variance", "minimum", "maximum"):
            setattr(self, name, np.asarray(getattr(answer, name)))
        for name in STAMP_NAMES:
            setattr(self, name, getattr(answer, name))
        self.duration_seconds, self.median_step_seconds = in_seconds(
            self.duration, self.median_step, tick_hz)

    @property
    def first_time_stamp(self) -> Optional[int]:
        """int or None: Deprecated: ``first_unwrapped``."""
        return deprecated_stamp(self, "first_time_stamp",
                                DEPRECATED_TIME_FIELDS["first_time_stamp"])

    @property
    def last_time_stamp(self) -> Optional[int]:
        """int or None: Deprecated: ``last_unwrapped``."""
        return deprecated_stamp(self, "last_time_stamp",
                                DEPRECATED_TIME_FIELDS["last_time_stamp"])

    def as_dict(self) -> Dict[str, Any]:
        """The summary as plain JSON-able values: lists for the channels, NaN as None.

        Returns
        -------
        dict
            Its fields, and for one release first_time_stamp and last_time_stamp too (the
            unwrapped stamps, as first_unwrapped and last_unwrapped).
        """
        def plain(value: Any) -> Optional[float]:
            value = float(value)
            return None if math.isnan(value) else value

        out: Dict[str, Any] = {"reader": self.reader, "imu_count": self.imu_count,
                               "frames": self.frames, "marks": self.marks,
                               "count": [int(c) for c in self.count]}
        for name in ("mean", "variance", "minimum", "maximum"):
            out[name] = [plain(v) for v in getattr(self, name)]
        for name in TIME_FIELDS:
            out[name] = getattr(self, name)
        for old, now in DEPRECATED_TIME_FIELDS.items():
            out[old] = getattr(self, now)
        return out

    def __repr__(self) -> str:
        return (f"Summary(reader={self.reader!r}, frames={self.frames}, "
                f"channels={len(self.count)}, marks={self.marks})")


def summary(path: PathArg, reader: Optional[str] = None, imu_count: Optional[int] = None, *,
            frames: Any = None, time_stamps: Any = None, index: Any = None,
            threads: Optional[int] = None, tick_hz: Optional[float] = None) -> Summary:
    """Per-channel count, mean, variance, minimum and maximum, and the stamps' time, in one pass.

    Takes about as long as ``info``, in memory that does not grow with the log.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    reader : str, optional
        The reader's name; None takes the best of ``guess(path)`` (and its IMU count, unless
        one is given).
    imu_count : int, optional
        For the array readers.
    frames : tuple or slice, optional
        ``(start, stop)``, 0-based and half-open as a slice of the whole read.
    time_stamps : tuple, optional
        ``(first, last)``: frames whose unwrapped stamp t has first <= t <= last.
    index : LogIndex or path, optional
        With a range, read only the blocks that hold it; without one, a range is selected on
        one pass over the log.
    threads : int, optional
        Threads to summarise the whole log, or a range through an index, on: 1 or more; None
        (the default) for every CPU this process may use. Integer channels and the stamps come
        out the same whatever the count; float channels' means and variances to within a few
        units of their last place. A range without an index is summarised on one thread.
    tick_hz : float, optional
        The time stamps' ticks a second: adds ``duration_seconds`` and
        ``median_step_seconds``.

    Returns
    -------
    Summary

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
    hz = None if tick_hz is None else tick_rate_argument(tick_hz)
    call = range_call(path, reader, imu_count, frames, time_stamps, index, threads)
    answer = _core.summary(args.encode_path(path), call.entry["name"], call.imus, call.used_index,
                           call.by_stamps, call.first, call.stop, call.threads)
    finish_range_call(answer, path)
    result = Summary(call.entry["name"], call.imu_count, answer, hz)
    if not call.ranged:
        warn_if_implausible(path, call.entry, call.imus, result.frames, log_size(path))
    return result


class RangeCall(NamedTuple):
    """A call of a companion over a whole log or a range of it (``summary``, ``envelope``),
    its arguments checked and converted for the core."""

    entry: args.Entry
    imus: int  # the IMU count for the core (0 for a reader that takes none)
    imu_count: Optional[int]  # as the answer names it: None for a reader that takes none
    used_index: Optional[_core.Index]
    by_stamps: bool
    first: int
    stop: int
    threads: int
    ranged: bool  # frames or time_stamps given


def range_call(path: PathArg, reader: Optional[str], imu_count: Optional[int], frames: Any,
               time_stamps: Any, index: Any, threads: Optional[int]) -> RangeCall:
    """The call's reader (``guess``'s best when None), IMU count, range, index and threads.

    Raises
    ------
    TypeError, ValueError
        For wrong arguments, a log that no reader fits, or an index without a range.
    """
    reader, imu_count, _ = _description.layout(path, reader, imu_count)
    if reader is None:
        found = guess(path)
        if not found:
            raise ValueError(f"no reader fits {path!r}; name the reader")
        reader = found[0].reader
        if imu_count is None:
            imu_count = found[0].imu_count
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    chosen = selection(entry, frames, time_stamps)
    if index is not None and chosen is None:
        raise ValueError("index goes with frames or time_stamps")
    used: Optional[_core.Index] = None
    if index is not None:
        used = core_index(index_for(path, entry, count, index))
    thread_count = args.threads_argument(threads)
    by_stamps, first, stop = chosen if chosen is not None else (False, 0, args.ALL_FRAMES)
    return RangeCall(entry, count, count if entry["takes_imu_count"] else None, used, by_stamps,
                     first, stop, thread_count, chosen is not None)


def finish_range_call(answer: args.Answer, path: PathArg) -> None:
    """Raises what the core's answer to the call says went wrong, if anything.

    Raises
    ------
    ValueError
        For an index that does not fit the log.
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError
        As ``raise_if_failed`` raises them.
    """
    if answer.opened and answer.error == _core.INDEX_MISMATCH:
        raise_mismatch()
    args.raise_if_failed(answer, path)


def log_size(path: PathArg) -> int:
    """The log's size as the file system gives it (0 when it cannot)."""
    try:
        return os.stat(path).st_size
    except OSError:
        return 0
