"""Plans: a log cut into exact parts, each read on its own (on another thread or machine).

The plan is the core's (log_plan.h): the records of its ranges, made here on threads or on a
cluster's workers, and the stitch that puts each range where the true scan enters it and on the
log's one clock. This module only converts.
"""

import os
import stat
from typing import Any, Callable, Dict, Iterable, List, Optional, Sequence, Tuple, Union

from . import _arguments as args
from . import _description
from . import _core
from ._arguments import PathArg
from ._core import FrameClock, RangeRecord
from ._results import deprecated_stamp

# Large enough that a part's set-up is nothing beside it, small enough that a log of a few GB
# gives a cluster's workers several parts each.
DEFAULT_PART_BYTES = 64 * 2**20


class PlannedPart:
    """One part of a plan: the frames of `path` that start in [start, stop).

    Attributes
    ----------
    path : str, bytes or os.PathLike
        The log, as given.
    start : int
        An offset the reader's own scan visits: ``read``'s `start`.
    stop : int or None
        The next part's start, ``read``'s `stop`; None for a log's last part.
    frames, marks : int
        The part's frames and rejected candidates.
    first_frame : int
        The whole read's number (from 0) of the part's first frame.
    clock : FrameClock
        The log's count at `start`, ``read``'s `clock`: the part's frames are then numbered and
        their stamps unwrapped as the whole read's.
    first_unwrapped, last_unwrapped : int or None
        For readers with time stamps and a part with frames: the whole read's unwrapped stamps
        of its first and last frames.
    nondecreasing : bool
        No time stamp in the part is below the one before it.
    first_time_stamp, last_time_stamp : int or None
        Deprecated names of ``first_unwrapped`` and ``last_unwrapped`` (with a
        DeprecationWarning): raw stamps are named ``*_time_stamp``.
    """

    __slots__ = ("path", "start", "stop", "frames", "marks", "first_frame", "clock",
                 "first_unwrapped", "last_unwrapped", "nondecreasing")

    path: PathArg
    start: int
    stop: Optional[int]
    frames: int
    marks: int
    first_frame: int
    clock: FrameClock
    first_unwrapped: Optional[int]
    last_unwrapped: Optional[int]
    nondecreasing: bool

    def __init__(self, path: PathArg, planned: "_core.PlannedRange") -> None:
        self.path = path
        self.start = planned.start
        self.stop = planned.stop
        self.frames = planned.frames
        self.marks = planned.marks
        self.first_frame = planned.first_frame
        self.clock = planned.clock
        self.first_unwrapped = planned.first_unwrapped
        self.last_unwrapped = planned.last_unwrapped
        self.nondecreasing = planned.nondecreasing

    @property
    def first_time_stamp(self) -> Optional[int]:
        """int or None: Deprecated: ``first_unwrapped``."""
        return deprecated_stamp(self, "first_time_stamp", "first_unwrapped")

    @property
    def last_time_stamp(self) -> Optional[int]:
        """int or None: Deprecated: ``last_unwrapped``."""
        return deprecated_stamp(self, "last_time_stamp", "last_unwrapped")

    def __repr__(self) -> str:
        return (f"PlannedPart({os.fsdecode(self.path)!r}, start={self.start}, stop={self.stop}, "
                f"frames={self.frames}, marks={self.marks}, first_frame={self.first_frame})")


def cuts(size: int, part_bytes: int) -> List[Tuple[int, int]]:
    """The nominal ranges of a plan, as the core cuts a log: (cut, next cut), the last one
    open-ended.

    Parameters
    ----------
    size : int
        The log's size in bytes.
    part_bytes : int
        About this many bytes per part.

    Returns
    -------
    list of tuple
        (cut, stop) per part; stop is ``ALL_FRAMES`` (no stop) for the last. At least one.
    """
    return [(cut, stop) for cut, stop in _core.plan_cuts(size, part_bytes)]


def range_record(path: PathArg, reader: str, imu_count: int, start: int,
                 stop: int) -> RangeRecord:
    """The record of one range, where its range will be read: small, picklable, and all the
    stitch needs.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    reader : str
        The reader's name.
    imu_count : int
        As the core takes it (0 for readers without one).
    start, stop : int
        Where the range's scan starts and the next cut (``ALL_FRAMES``: the end of the log).

    Returns
    -------
    RangeRecord
        What the scan from `start` found, as the core's stitch takes it.
    """
    return _core.range_record(args.encode_path(path), reader, imu_count, start, stop)


def stitch(path: PathArg, reader: str, imu_count: int,
           records: Sequence[RangeRecord]) -> List[PlannedPart]:
    """The planned parts of one log from its records, in file order: the core's stitch, which
    makes a record again, here, for a range whose scan never met the reader's (a log of two
    chains of frames that never cross).

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log, for the records made again and for errors.
    reader : str
        The reader's name.
    imu_count : int
        As the core takes it.
    records : sequence of RangeRecord
        ``range_record`` at each cut of ``cuts``.

    Returns
    -------
    list of PlannedPart
        Every range, empty ones included.

    Raises
    ------
    OSError, MemoryError
        For a record whose read failed.
    """
    planned = _core.stitch_plan(args.encode_path(path), reader, imu_count, list(records))
    return _parts_of(path, planned)


def _parts_of(path: PathArg, planned: "_core.Plan") -> List[PlannedPart]:
    """A plan's ranges as parts, or the error of the record that failed."""
    if planned.error:
        args.raise_failed(planned.error, path)
    return [PlannedPart(path, r) for r in planned.ranges]


def plan_parts(path: PathArg, reader: Optional[str] = None, imu_count: Optional[int] = None, *,
               part_bytes: int = DEFAULT_PART_BYTES,
               threads: Optional[int] = None) -> List[PlannedPart]:
    """Cuts a log into parts of about `part_bytes` bytes whose reads are exactly the whole read.

    Each part holds the frames that start in [start, stop): read it with
    ``read(path, reader, imu_count, start=part.start, stop=part.stop, clock=part.clock)``,
    anywhere and in any order; the parts joined are the whole read bit for bit, their marks add
    up, and each part's frames are numbered and their stamps unwrapped as the whole read's. Each
    range is scanned from its nominal cut (here on threads; ``to_dask`` does it on a cluster's
    workers), and the stitch needs only those scans' small records.

    Parameters
    ----------
    path, reader, imu_count
        The log, the reader's name and, for the array readers, the IMU count, as for ``read``.
    part_bytes : int, optional
        About this many bytes per part (1 or more; default 64 MiB). A log of S bytes gives
        max(1, S // part_bytes) parts.
    threads : int, optional
        Threads to scan the ranges on; None (default) for every usable CPU.

    Returns
    -------
    list of PlannedPart
        In file order.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError
        As for ``read``.
    TypeError, ValueError
        For a wrong reader, IMU count, part size or thread count.
    """
    reader, imu_count, _ = _description.layout(path, reader, imu_count)
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    part_bytes = part_bytes_argument(part_bytes)
    thread_count = args.threads_argument(threads)
    encoded = args.encode_path(path)
    size = log_size(path)
    return _parts_of(path, _core.plan(encoded, entry["name"], count, size, part_bytes,
                                      thread_count))


def log_size(path: PathArg) -> int:
    """The log's size, raising what opening it would raise when it is no file to read.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.

    Returns
    -------
    int
        Its size in bytes.
    """
    try:
        status = os.stat(path)
        if stat.S_ISREG(status.st_mode):
            return status.st_size
    except OSError:
        pass
    args.raise_not_opened(path)


def part_bytes_argument(part_bytes: object) -> int:
    """A plan's part size, checked.

    Parameters
    ----------
    part_bytes : int
        Bytes, 1 or more.

    Returns
    -------
    int
        The size.

    Raises
    ------
    TypeError, ValueError
        When it is not an integer, or less than 1.
    """
    return args.whole_argument("part_bytes", part_bytes, 1, clamp=True)


# What a task needs of a planned part of many logs: (path, start, stop, clock, frames of the
# logs before).
PartSpec = Tuple[Union[str, bytes], int, Optional[int], FrameClock, int]
# Runs one function on many argument tuples where the data is (a cluster's workers), in order.
RunAll = Callable[[Callable[..., Any], List[Tuple[Any, ...]]], Sequence[Any]]


def many_arguments(paths: Iterable[PathArg], reader: Optional[str], imu_count: Optional[int],
                   part_bytes: object, raw: object, threads: object
                   ) -> Tuple[List[PathArg], Dict[str, Any], int, int, bool]:
    """The arguments of a read of many logs in planned parts (``to_dask``, ``to_ray``), checked.

    Returns
    -------
    tuple
        (the paths as a list, the reader's entry, the IMU count as the core takes it, the part
        size, raw).

    Raises
    ------
    TypeError, ValueError
        For one path instead of many, and for wrong arguments.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be an iterable of paths, not one path")
    listed = list(paths)
    if listed:
        # Many logs are read alike: as the first one's description says, when it has one.
        reader, imu_count, _ = _description.layout(listed[0], reader, imu_count)
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    checked_bytes = part_bytes_argument(part_bytes)
    checked_raw = args.flag_argument("raw", raw)
    if threads is not None:
        args.threads_argument(threads)
    for path in listed:
        args.encode_path(path)
    return listed, entry, count, checked_bytes, checked_raw


def plan_many(paths: Sequence[PathArg], reader: str, imu_count: int, part_bytes: int,
              run_all: RunAll) -> Tuple[List[PlannedPart], List[PartSpec]]:
    """The planned parts with frames of many logs, the plan made where the data is.

    `run_all` measures each log and scans each range of about `part_bytes` bytes into its
    record where it runs; the records are stitched here into exact parts on each log's clock.

    Returns
    -------
    tuple
        (the parts with frames, in order; what a task needs to read each), the frame numbers
        of ``record14_scan`` counted on over the logs.
    """
    sizes = run_all(log_size, [(p,) for p in paths])
    ranges = [cuts(size, part_bytes) for size in sizes]
    records = run_all(range_record, [(p, reader, imu_count, cut, stop)
                                     for p, rs in zip(paths, ranges) for cut, stop in rs])
    return stitch_many(paths, reader, imu_count, ranges, records)


def stitch_many(paths: Sequence[PathArg], reader: str, imu_count: int,
                ranges: Sequence[Sequence[Tuple[int, int]]], records: Sequence[Any]
                ) -> Tuple[List[PlannedPart], List[PartSpec]]:
    """The parts with frames of many logs, from each log's ranges and their records in order.

    Returns
    -------
    tuple
        As for `plan_many`.
    """
    specs: List[PartSpec] = []
    parts: List[PlannedPart] = []
    at = 0
    frames_before = 0  # the frames of the logs before, for record14_scan's frame numbers
    for path, rs in zip(paths, ranges):
        planned = stitch(path, reader, imu_count, list(records[at:at + len(rs)]))
        at += len(rs)
        for p in planned:
            if p.frames > 0:
                parts.append(p)
                specs.append((os.fspath(p.path), p.start, p.stop, p.clock, frames_before))
        frames_before += sum(p.frames for p in planned)
    return parts, specs
