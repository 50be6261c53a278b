"""Plans: a log cut into exact parts, each read on its own (on another thread or machine)."""

import concurrent.futures
import os
from typing import Any, Callable, Dict, List, Optional, Tuple

from . import _arguments as args
from . import _core
from ._arguments import PathArg

Record = Dict[str, Any]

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
    first_time_stamp, last_time_stamp : int or None
        For readers with time stamps and a part with frames: the unwrapped stamps of its first
        and last frames, as ``unwrap_time_stamps`` of the whole log gives them.
    nondecreasing : bool
        No time stamp in the part is below the one before it.
    """

    __slots__ = ("path", "start", "stop", "frames", "marks", "first_time_stamp",
                 "last_time_stamp", "nondecreasing")

    path: PathArg
    start: int
    stop: Optional[int]
    frames: int
    marks: int
    first_time_stamp: Optional[int]
    last_time_stamp: Optional[int]
    nondecreasing: bool

    def __init__(self, path: PathArg, start: int, stop: Optional[int], frames: int, marks: int,
                 first_time_stamp: Optional[int] = None, last_time_stamp: Optional[int] = None,
                 nondecreasing: bool = True) -> None:
        self.path = path
        self.start = start
        self.stop = stop
        self.frames = frames
        self.marks = marks
        self.first_time_stamp = first_time_stamp
        self.last_time_stamp = last_time_stamp
        self.nondecreasing = nondecreasing

    def __repr__(self) -> str:
        return (f"PlannedPart({os.fsdecode(self.path)!r}, start={self.start}, stop={self.stop}, "
                f"frames={self.frames}, marks={self.marks})")


def cuts(size: int, part_bytes: int) -> List[Tuple[int, int]]:
    """The nominal ranges of a plan: (cut, next cut), the last one open-ended.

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
    count = 1 if size <= part_bytes else size // part_bytes
    return [(i * part_bytes, (i + 1) * part_bytes if i + 1 < count else args.ALL_FRAMES)
            for i in range(count)]


def range_record(path: PathArg, reader: str, imu_count: int, start: int, stop: int) -> Record:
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
    dict
        What the scan from `start` found: visited (its first candidates), frames, marks, next,
        error, and the time stamps' first, last and summed steps.
    """
    return _core.range_record(args.encode_path(path), reader, imu_count, start, stop)


def stitch(path: PathArg, records: List[Record],
           remake: Callable[[int, int], Record]) -> List["PlannedPart"]:
    """The planned parts of one log from its records, in file order.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log, for the parts and for errors.
    records : list of dict
        ``range_record`` at each cut.
    remake : callable
        remake(i, entry) gives range i's record made again from `entry`, for a range whose scan
        never met the reader's (a log of two chains of frames that never cross).

    Returns
    -------
    list of PlannedPart
        Every range, empty ones included.

    Raises
    ------
    OSError, MemoryError
        For a record whose read failed.
    """
    parts: List[PlannedPart] = []
    entry = 0
    stamp: Optional[int] = None  # the unwrapped stamp of the last frame so far, and its raw value
    last_raw = 0
    for i, record in enumerate(records):
        visited = record["visited"]
        skipped = visited.index(entry) if entry in visited else -1
        if skipped < 0 or record["error"]:
            record = remake(i, entry)
            skipped = 0
        if record["error"]:
            args.raise_failed(record["error"], path)
        part = PlannedPart(path, entry, None, record["frames"], record["marks"] - skipped,
                           nondecreasing=record["nondecreasing"])
        if record["has_time_stamps"] and part.frames > 0:
            first = record["first_time_stamp"]
            if stamp is None:
                part.first_time_stamp = first
            else:
                step = (first - last_raw) % 2**32
                part.first_time_stamp = stamp + (step - 2**32 if step >= 2**31 else step)
            part.last_time_stamp = part.first_time_stamp + record["step_sum"]
            stamp = part.last_time_stamp
            last_raw = record["last_time_stamp"]
        if parts:
            parts[-1].stop = entry
        parts.append(part)
        entry = record["next"]
    return parts


def plan_parts(path: PathArg, reader: str, imu_count: Optional[int] = None, *,
               part_bytes: int = DEFAULT_PART_BYTES,
               threads: Optional[int] = None) -> List[PlannedPart]:
    """Cuts a log into parts of about `part_bytes` bytes whose reads are exactly the whole read.

    Each part holds the frames that start in [start, stop): read it with
    ``read(path, reader, imu_count, start=part.start, stop=part.stop)``, anywhere and in any
    order; the parts joined are the whole read bit for bit, and their marks add up. Each range
    is scanned from its nominal cut (here on threads; ``to_dask`` does it on a cluster's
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
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    part_bytes = part_bytes_argument(part_bytes)
    threads = args.threads_argument(threads) or _core.usable_cpu_count()
    args.encode_path(path)
    size = log_size(path)
    ranges = cuts(size, part_bytes)
    name = entry["name"]
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        records = list(pool.map(lambda r: range_record(path, name, count, *r), ranges))
    return stitch(path, records,
                  lambda i, start: range_record(path, name, count, start, ranges[i][1]))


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
        if not os.path.isdir(path):
            return os.stat(path).st_size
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
    part_bytes = args.integer_argument("part_bytes", part_bytes)
    if part_bytes < 1:
        raise ValueError(f"part_bytes must be 1 or more, not {part_bytes}")
    return part_bytes
