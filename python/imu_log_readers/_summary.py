"""Exact summaries of a log in one pass."""

import math
import os
from typing import Any, Dict, Optional

import numpy as np
import numpy.typing as npt

from . import _arguments as args
from . import _core
from ._arguments import PathArg
from ._index import index_for, raise_mismatch, selection
from ._layout import warn_if_implausible
from ._survey import guess

# The stamps' fields under a summary's names, from the core's table (name in info, in a summary).
TIME_FIELDS = tuple(summary_name for _, summary_name in _core.STAMP_FIELDS)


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
    first_time_stamp, last_time_stamp : int or None
        The first and last unwrapped time stamps (as ``unwrap_time_stamps`` gives them on the
        whole read); None for ``record14_scan`` and without frames.
    wraps : int or None
        Times the stamps started again at 0 in between.
    duration : int or None
        last_time_stamp - first_time_stamp, in ticks.
    median_step : float or None
        The median step between neighbouring stamps.
    gaps : int or None
        Steps larger than ``GAP_FACTOR`` (1.5) times the median step.
    """

    GAP_FACTOR = _core.GAP_FACTOR

    count: npt.NDArray[np.int64]
    mean: npt.NDArray[np.float64]
    variance: npt.NDArray[np.float64]
    minimum: npt.NDArray[np.float64]
    maximum: npt.NDArray[np.float64]
    first_time_stamp: Optional[int]
    last_time_stamp: Optional[int]
    wraps: Optional[int]
    duration: Optional[int]
    median_step: Optional[float]
    gaps: Optional[int]

    def __init__(self, reader: str, imu_count: Optional[int], answer: Dict[str, Any]) -> None:
        self.reader = reader
        self.imu_count = imu_count
        self.frames = int(answer["frames"])
        self.marks = int(answer["marks"])
        for name in ("count", "mean", "variance", "minimum", "maximum"):
            setattr(self, name, np.asarray(answer[name]))
        for name, summary_name in _core.STAMP_FIELDS:
            setattr(self, summary_name, answer[name])

    def as_dict(self) -> Dict[str, Any]:
        """The summary as plain JSON-able values: lists for the channels, NaN as None.

        Returns
        -------
        dict
        """
        def plain(value: Any) -> Optional[float]:
            value = float(value)
            return None if math.isnan(value) else value

        out: Dict[str, Any] = {"reader": self.reader, "imu_count": self.imu_count, "frames": self.frames,
               "marks": self.marks, "count": [int(c) for c in self.count]}
        for name in ("mean", "variance", "minimum", "maximum"):
            out[name] = [plain(v) for v in getattr(self, name)]
        for name in TIME_FIELDS:
            out[name] = getattr(self, name)
        return out

    def __repr__(self) -> str:
        return (f"Summary(reader={self.reader!r}, frames={self.frames}, "
                f"channels={len(self.count)}, marks={self.marks})")


def summary(path: PathArg, reader: Optional[str] = None, imu_count: Optional[int] = None, *,
            frames: Any = None, time_stamps: Any = None, index: Any = None,
            threads: Optional[int] = None) -> Summary:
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
    fields: Optional[Dict[str, Any]] = None
    if index is not None:
        fields = index_for(path, entry, count, index).fields()
    thread_count = args.threads_argument(threads)
    by_stamps, first, stop = chosen if chosen is not None else (False, 0, args.ALL_FRAMES)
    answer = _core.summary(args.encode_path(path), entry["name"], count, fields, by_stamps, first,
                           stop, thread_count)
    if answer["opened"] and answer["error"] == _core.INDEX_MISMATCH:
        raise_mismatch()
    args.raise_if_failed(answer, path)
    result = Summary(entry["name"], count if entry["takes_imu_count"] else None, answer)
    if chosen is None:
        warn_if_implausible(path, entry, count, result.frames, _log_size(path))
    return result


def _log_size(path: PathArg) -> int:
    """The log's size as the file system gives it (0 when it cannot)."""
    try:
        return os.stat(path).st_size
    except OSError:
        return 0
