"""The four readers, reading in parts, and reading many logs on threads."""

import concurrent.futures
import os
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Tuple, TypeVar

import numpy.typing as npt

from . import _arguments as args
from . import _description
from . import _core
from ._arguments import PathArg
from ._core import FrameClock
from ._index import LogIndex, core_index, index_for, raise_mismatch
from ._layout import warn_if_implausible
from ._ranges import selection
from ._results import Part, Result

T = TypeVar("T")

# A part's outputs by default, when neither max_frames nor max_bytes is given to the parts
# reader: memory that does not grow with the IMU count.
DEFAULT_MAX_BYTES = 64 * 2**20


def _read(path: PathArg, entry: args.Entry, imu_count: int, start: int, max_frames: int,
          raw: bool, headers: bool, offsets: bool, threads: int = 0,
          stop: int = args.ALL_FRAMES, clock: Optional[FrameClock] = None,
          kind: str = "part", takes_raw: bool = True, next_clock: bool = True
          ) -> Tuple[_core.PartAnswer, List[str], List[npt.NDArray[Any]]]:
    """One call of the core's read, raising what a log that fails raises.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log, as the caller gave it.
    entry : dict
        The reader's table entry.
    imu_count, start, max_frames, raw, headers, offsets, threads, stop
        Checked already, as the core takes them (threads 0: every usable CPU).
    clock : FrameClock, optional
        The log's count at `start` (None: not known, unless `start` is 0).
    kind, takes_raw
        The read ("whole" or "part") and whether the function called takes raw=: what a
        MemoryError names as the ways out.
    next_clock : bool, optional
        Work out the clock after the part (a pass over its stamps), which a whole read that no
        part follows leaves to its ``next_clock``, when it is asked for.

    Returns
    -------
    tuple
        The core's answer, the output names and the arrays, in output order.
    """
    encoded = args.encode_path(path)
    answer = _core.read(encoded, entry["name"], imu_count, start, max_frames, raw, headers, offsets,
                        threads, stop, clock, next_clock)
    args.raise_if_failed(answer, path, (kind, takes_raw, entry["name"], raw))
    names, arrays = _named_arrays(entry, answer, raw, headers, offsets)
    return answer, names, arrays


def _named_arrays(entry: args.Entry, answer: _core.PartAnswer, raw: bool, headers: bool,
                  offsets: bool) -> Tuple[List[str], List[npt.NDArray[Any]]]:
    """The names and arrays of a part's outputs, in output order."""
    names = list(entry["output_names"])
    if not raw and entry["raw_slot"] >= 0:
        del names[entry["raw_slot"]]
    if headers:
        names.append("headers")
    arrays = list(answer.slots)
    if offsets:
        assert answer.offsets is not None  # asked for, and the log was read
        names.append("offsets")
        arrays.append(answer.offsets)
    return names, arrays


def _flags(raw: object, headers: object, offsets: object) -> Tuple[bool, bool, bool]:
    """The three flags of a part's outputs, checked in this order."""
    return (args.flag_argument("raw", raw), args.flag_argument("headers", headers),
            args.flag_argument("offsets", offsets))


def _part_of(entry: args.Entry, count: int, answer: _core.PartAnswer, names: List[str],
             arrays: List[npt.NDArray[Any]], stopped: bool = False) -> Part:
    """The Part of a read's answer: done at the end of the log, when no whole frame is left
    after ``next``, or when it `stopped` at the stop it was given; on the clock the core read
    it on."""
    length = _core.frame_length(entry["name"], count)
    done = answer.reached_end or answer.size - answer.next < length or stopped
    return Part(names, arrays, answer.marks, answer.next, done, reader=entry["name"],
                clock=answer.clock, next_clock=answer.next_clock,
                stamp_basis=(answer.by_stamps, answer.stamp_first, answer.stamp_last))


def _whole(reader: str, path: PathArg, imu_count: Optional[int], raw: bool = True,
           threads: Optional[int] = None, takes_raw: bool = False,
           warn: bool = False) -> Result:
    """A whole read by the reader named `reader`.

    Parameters
    ----------
    reader : str
        The reader's name.
    path : str, bytes or os.PathLike
        The log.
    imu_count : int or None
        As the reader takes it.
    raw : bool, optional
        Keep the raw records (default True); without them the scan never writes them.
    threads : int, optional
        As the readers take it.
    takes_raw : bool, optional
        The function called takes raw= (a plain reader does not).
    warn : bool, optional
        Warn, as ``info`` does, when the frames cover less than half of the log: the plain
        readers' own calls do, pointing at their caller.

    Returns
    -------
    Result
        Its outputs and marks, on the log's clock from its start.
    """
    reader, imu_count, _ = _description.layout(path, reader, imu_count)
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    answer, names, arrays = _read(path, entry, count, 0, args.ALL_FRAMES, raw, False, False,
                                  args.threads_argument(threads), kind="whole",
                                  takes_raw=takes_raw, next_clock=False)
    if warn:
        # The caller of the plain reader: this function, the reader, then its caller.
        warn_if_implausible(path, entry, count, answer.frames, answer.size, stacklevel=4)
    result = Result(names, arrays, answer.marks, reader=entry["name"], clock=answer.clock)
    result.source = path
    return result


def array_inertial_scan(path: PathArg, imu_count: Optional[int] = None, *,
                        threads: Optional[int] = None) -> Result:
    """Reads a log of inertial array frames (12N + 10 bytes each).

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    imu_count : int
        N, the number of IMUs, 0 to 255 (any integer type; not recorded in the log).
    threads : int, optional
        Threads to scan the log on (1 or more); None (default) for every CPU this process may
        use (its affinity and its container's quota). Any count gives the same result bit for
        bit; 1 is one scan from the start.

    Returns
    -------
    Result
        ``inertial`` (K, 6N) int16: six values per IMU; ``time_stamps`` (K,) uint32;
        ``raw`` (K, 12N + 4) uint8: frame bytes 4 up to the checksum word as stored;
        ``marks``: rejected candidate frames. ``first_frame`` is 0 and
        ``unwrapped_time_stamps`` the stamps unwrapped from the first frame on.

    Warns
    -----
    ImplausibleLayoutWarning
        When less than half of the log's bytes lie in accepted frames (on a log longer than
        eight frames), as ``info`` warns: the IMU count is most likely wrong. The outputs are
        those of the read all the same.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError
        When the log cannot be opened.
    OSError
        When a read fails part way (``errno`` and ``filename`` set).
    MemoryError
        When the outputs do not fit in memory.
    TypeError, ValueError
        For a wrong path type, or an IMU count that is no integer or outside 0 to 255.

    Examples
    --------
    >>> imu, ts, raw = array_inertial_scan("log.bin", 4)    # doctest: +SKIP
    """
    return _whole("array_inertial_scan", path, imu_count, threads=threads, warn=True)


def array_thermal_scan(path: PathArg, imu_count: Optional[int] = None, *,
                       threads: Optional[int] = None) -> Result:
    """Reads a log of temperature array frames (2N + 10 bytes each).

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    imu_count : int
        N, the number of IMUs, 0 to 255.
    threads : int, optional
        As for ``array_inertial_scan``.

    Returns
    -------
    Result
        ``temperatures`` (K, N) int16; ``time_stamps`` (K,) uint32; ``raw`` (K, 2N + 4) uint8
        (the bytes of MATLAB's 1 x K(2N + 4) row, one frame per row); ``marks``.

    Warns
    -----
    ImplausibleLayoutWarning
        As for ``array_inertial_scan``.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError, TypeError,
    ValueError
        As for ``array_inertial_scan``.
    """
    return _whole("array_thermal_scan", path, imu_count, threads=threads, warn=True)


def single_float_scan(path: PathArg, *, threads: Optional[int] = None) -> Result:
    """Reads a log of single-precision frames (34 bytes each).

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    threads : int, optional
        As for ``array_inertial_scan``.

    Returns
    -------
    Result
        ``inertial`` (K, 6) float32, bit patterns as stored (NaN payloads included);
        ``time_stamps`` (K,) uint32; ``raw`` (K, 28) uint8; ``marks``.

    Warns
    -----
    ImplausibleLayoutWarning
        As for ``array_inertial_scan``.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError, TypeError,
    ValueError
        As for ``array_inertial_scan``.
    """
    return _whole("single_float_scan", path, None, threads=threads, warn=True)


def record14_scan(path: PathArg, *, threads: Optional[int] = None) -> Result:
    """Reads a log of records of fourteen int32 values (62-byte frames).

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    threads : int, optional
        As for ``array_inertial_scan``.

    Returns
    -------
    Result
        ``records`` (K, 14) int32; ``marks``.

    Warns
    -----
    ImplausibleLayoutWarning
        As for ``array_inertial_scan``.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError, TypeError,
    ValueError
        As for ``array_inertial_scan``.
    """
    return _whole("record14_scan", path, None, threads=threads, warn=True)


def _part(path: PathArg, reader: Optional[str], imu_count: Optional[int], start: int,
          max_frames: Optional[int], raw: bool, headers: bool, offsets: bool,
          max_bytes: Optional[int] = None, threads: Optional[int] = None,
          stop: Optional[int] = None, clock: Optional[FrameClock] = None,
          index: Any = None) -> Tuple[Part, int]:
    """A part, its arguments checked.

    Parameters
    ----------
    path, reader, imu_count, start, max_frames, raw, headers, offsets, max_bytes, threads, stop
        As for ``read``.
    clock, index
        As for ``read``: where the log's count stands at `start`, given or from the index.

    Returns
    -------
    tuple
        The Part, and the log's size when it was read.
    """
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    start, max_frames = args.part_bounds(start, max_frames)
    raw, headers, offsets = _flags(raw, headers, offsets)
    # At most max_frames, and no more than fit in max_bytes (the core's rule, at least one).
    frames = _core.part_frames(entry["name"], count, raw, headers, offsets, max_frames,
                               args.max_bytes_argument(max_bytes))
    thread_count = args.threads_argument(threads)
    stop_at = args.stop_argument(stop)
    clock = clock_argument(clock)
    used: Optional[LogIndex] = None
    if index is not None:
        if clock is not None:
            raise ValueError("give clock or index, not both: the index gives the clock at its "
                             "blocks' starts")
        used = index_for(path, entry, count, index)
        # A range's read holds the index's seal itself; a part from a block's start takes its
        # clock from the block alone.
        if not _core.index_seal_holds(core_index(used), args.encode_path(path)):
            raise_mismatch()
        clock = _core.clock_at_index(core_index(used), start)
    answer, names, arrays = _read(path, entry, count, start, frames, raw, headers, offsets,
                                  thread_count, stop_at, clock)
    if used is not None and answer.size != used.bytes:
        raise_mismatch()
    part = _part_of(entry, count, answer, names, arrays,
                    stop_at != args.ALL_FRAMES and answer.stopped)
    return part, answer.size


def part_on_clock(path: PathArg, entry: args.Entry, count: int, start: int, max_frames: int,
                  raw: bool, clock: Optional[FrameClock], threads: int) -> Tuple[Part, int]:
    """A part of the reader's outputs from `start` on `clock`, its arguments checked already
    (threads as the core takes them), and the log's size when it was read."""
    answer, names, arrays = _read(path, entry, count, start, max_frames, raw, False, False,
                                  threads, clock=clock)
    return _part_of(entry, count, answer, names, arrays), answer.size


def clock_argument(clock: object) -> Optional[FrameClock]:
    """`clock` checked: a FrameClock, as a part's ``next_clock`` or a planned part's ``clock``
    gives it, or None.

    Raises
    ------
    TypeError
        For anything else.
    """
    if clock is not None and not isinstance(clock, FrameClock):
        raise TypeError(f"clock must be a FrameClock (a part's next_clock, a planned part's "
                        f"clock) or None, not {type(clock).__name__}")
    return clock


def read(path: PathArg, reader: Optional[str] = None, imu_count: Optional[int] = None, *,
         start: int = 0, max_frames: Optional[int] = None, max_bytes: Optional[int] = None,
         raw: bool = True, headers: bool = False, offsets: bool = False, frames: Any = None,
         time_stamps: Any = None, index: Any = None, stop: Optional[int] = None,
         clock: Optional[FrameClock] = None, threads: Optional[int] = None) -> Part:
    """Reads a part of a log: at most `max_frames` frames from byte `start` on; or a range.

    Parts read one after the other, each from the ``next`` of the one before until one is
    ``done``, hold together exactly the frames and marks of a whole read, whatever
    `max_frames` is. Each part numbers its frames and unwraps their stamps as the whole read
    does (``first_frame``, ``unwrapped_time_stamps``) where the log's count at `start` is
    known: at 0; from `clock`, the ``next_clock`` of the part before (or a planned part's
    ``clock``); from `index`, at the start of one of its blocks. A bare `start` past 0 reads
    the same frames, with ``first_frame`` and ``unwrapped_time_stamps`` None.

    A range (`frames` or `time_stamps`, instead of `start`, `max_frames` and `max_bytes`)
    gives exactly the rows that selecting from the whole read gives: ``frames=(a, b)`` the rows
    ``a:b``; ``time_stamps=(t0, t1)`` every row whose unwrapped stamp t (as
    ``unwrap_time_stamps`` gives it on the whole read) has t0 <= t <= t1, as pandas' ``.loc``
    selects, wherever it stands in the log. It is read through `index` from the blocks that
    hold it; without an index, one is built for the call (a pass over the log).

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    reader : str
        ``"array_inertial_scan"``, ``"array_thermal_scan"``, ``"single_float_scan"`` or
        ``"record14_scan"``.
    imu_count : int, optional
        The number of IMUs for the two array readers (required there, refused elsewhere).
    start : int, optional
        Byte offset to start at: 0, or the ``next`` of the part before.
    max_frames : int, optional
        At most this many frames (1 or more); None (default) for all that follow.
    max_bytes : int, optional
        At most this many bytes of outputs (offsets included), whatever the IMU count; a part
        holds at least one frame, even one larger than that.
    raw : bool, optional
        Include the reader's raw records (default True).
    headers : bool, optional
        Add ``headers``, (K, 3) uint8: frame bytes 1 to 3, which no format interprets.
    offsets : bool, optional
        Add ``offsets``, (K,) int64: where each frame starts in the log.
    frames : tuple or slice, optional
        ``(start, stop)`` frame numbers, 0-based and half-open as a slice; None ends are the
        log's.
    time_stamps : tuple, optional
        ``(first, last)`` unwrapped stamps, both included; None ends are open.
    index : LogIndex or path, optional
        The log's index (``index``), or the path of one saved: for ranges, or for the log's
        count at a `start` where one of its blocks starts.
    stop : int, optional
        Keep only frames that start before this offset: with `start` and `clock`, one planned
        part of ``plan_parts`` (its ``start``, ``stop`` and ``clock``). A part that reaches it
        is ``done``. None (default): no stop.
    clock : FrameClock, optional
        The log's count at `start`: the ``next_clock`` of the part that ended there, or a
        planned part's ``clock``.
    threads : int, optional
        As for ``array_inertial_scan``; a range through an index is read in groups of its
        blocks on these threads.

    Returns
    -------
    Part
        The outputs, ``marks`` of this part (of a range: between its first and last frames),
        ``next`` and ``done``. A start at or past the end of the log gives an empty part that
        is done.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError
        As for ``array_inertial_scan``.
    TypeError, ValueError
        For an unknown reader, a missing or extra IMU count, bad options, a clock with an
        index or with a range, or an index that does not fit the log.
    """
    reader, imu_count, _ = _description.layout(path, reader, imu_count)
    if frames is None and time_stamps is None:
        part = _part(path, reader, imu_count, start, max_frames, raw, headers, offsets,
                     max_bytes, threads, stop, clock, index)[0]
        part.source = path
        return part
    if start != 0 or max_frames is not None or max_bytes is not None or stop is not None \
            or clock is not None:
        raise ValueError("frames and time_stamps take no start, stop, max_frames, max_bytes or "
                         "clock")
    thread_count = args.threads_argument(threads)
    ranged = _range(path, reader, imu_count, raw, headers, offsets, frames, time_stamps, index,
                    thread_count)
    ranged.source = path
    return ranged


def _range(path: PathArg, reader: Optional[str], imu_count: Optional[int], raw: bool,
           headers: bool, offsets: bool, frames: Any, time_stamps: Any, index: Any,
           threads: int) -> Part:
    """A range read, its arguments as for ``read``."""
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    raw, headers, offsets = _flags(raw, headers, offsets)
    chosen = selection(entry, frames, time_stamps)
    assert chosen is not None
    args.encode_path(path)
    used: LogIndex = index_for(path, entry, count, index)
    return range_part(path, entry, count, raw, headers, offsets, chosen, used, threads)[0]


def range_part(path: PathArg, entry: args.Entry, count: int, raw: bool, headers: bool,
               offsets: bool, chosen: Tuple[bool, int, int], used: LogIndex,
               threads: int) -> Tuple[Part, int]:
    """The core's read of a selection (by_stamps, first, stop) through `used`, its arguments
    checked already (threads as the core takes them), and the log's size when it was read."""
    by_stamps, first, stop = chosen
    answer = _core.read_range(args.encode_path(path), entry["name"], count, raw, headers,
                              offsets, core_index(used), by_stamps, first, stop, threads)
    if answer.opened and answer.error == _core.INDEX_MISMATCH:
        raise_mismatch()
    args.raise_if_failed(answer, path, ("range", True, entry["name"], raw))
    names, arrays = _named_arrays(entry, answer, raw, headers, offsets)
    return _part_of(entry, count, answer, names, arrays), answer.size


def iter_parts(path: PathArg, reader: Optional[str] = None, imu_count: Optional[int] = None, *,
               max_frames: Optional[int] = None, max_bytes: Optional[int] = None,
               start: int = 0, raw: bool = True, headers: bool = False,
               offsets: bool = False, clock: Optional[FrameClock] = None,
               threads: Optional[int] = None) -> Iterator[Part]:
    """Reads a log part after part, `max_frames` frames or `max_bytes` bytes at most in each.

    Each part is read on the clock the part before leaves (its ``next_clock``), so that every
    part's ``first_frame`` and ``unwrapped_time_stamps`` are the whole read's.

    Parameters
    ----------
    path, reader, imu_count, start, raw, headers, offsets, threads
        As for ``read``.
    clock : FrameClock, optional
        The log's count at `start` (past 0), as for ``read``.
    max_frames : int, optional
        At most this many frames in each part.
    max_bytes : int, optional
        At most this many bytes of outputs in each part (but one frame); 64 MiB
        (``DEFAULT_MAX_BYTES``) when neither this nor `max_frames` is given.

    Yields
    ------
    Part
        The parts in file order; the last is ``done`` (it may hold no frames, only marks).

    Raises
    ------
    As ``read``, when the generator reaches the part that fails.
    """
    reader, imu_count, _ = _description.layout(path, reader, imu_count)
    options = _part_options(path, reader, imu_count, start, max_frames, max_bytes, raw,
                            headers, offsets, threads, DEFAULT_MAX_BYTES)
    return _parts_from(path, reader, imu_count, start, max_frames, clock_argument(clock),
                       options)


def _part_options(path: object, reader: object, imu_count: object, start: object,
                  max_frames: object, max_bytes: Optional[int], raw: object, headers: object,
                  offsets: object, threads: object, default_max_bytes: int) -> Dict[str, Any]:
    """The options every part of a reading in parts is read with, for ``read``.

    They are checked here, at the call, rather than when the first part is read; max_bytes is
    `default_max_bytes` when neither it nor `max_frames` is given.

    Returns
    -------
    dict
        raw, headers, offsets, max_bytes and threads, as given.
    """
    if max_frames is None and max_bytes is None:
        max_bytes = default_max_bytes
    _check_part_arguments(path, reader, imu_count, start, max_frames, raw, headers, offsets,
                          max_bytes)
    args.threads_argument(threads)
    return {"raw": raw, "headers": headers, "offsets": offsets, "max_bytes": max_bytes,
            "threads": threads}


def _check_part_arguments(path: object, reader: object, imu_count: object, start: object,
                          max_frames: object, raw: object, headers: object,
                          offsets: object, max_bytes: object = None) -> None:
    """Raises what ``read`` would raise for its arguments, without opening the log.

    Parameters
    ----------
    path, reader, imu_count, start, max_frames, raw, headers, offsets, max_bytes
        As for ``read``.
    """
    args.encode_path(path)
    entry = args.reader_entry(reader)
    args.imu_count_for(entry, imu_count)
    args.part_bounds(start, max_frames)
    _flags(raw, headers, offsets)
    args.max_bytes_argument(max_bytes)


def _parts_from(path: PathArg, reader: Optional[str], imu_count: Optional[int], start: int,
                max_frames: Optional[int], clock: Optional[FrameClock],
                options: Dict[str, Any]) -> Iterator[Part]:
    """The parts from `start` on, until one is done, each on the clock the one before leaves.

    Parameters
    ----------
    path, reader, imu_count, start, max_frames, clock
        As for ``read``.
    options : dict
        raw, headers, offsets, max_bytes and threads.

    Yields
    ------
    Part
        Each part in file order.
    """
    while True:
        part = read(path, reader, imu_count, start=start, max_frames=max_frames, clock=clock,
                    **options)
        yield part
        if part.done:
            return
        start, clock = part.next, part.next_clock


class LogReader:
    """Reads one log in parts, one ``read()`` at a time, as imu_log_reader does in MATLAB.

    Parameters
    ----------
    path, reader, imu_count, raw, headers, offsets, threads
        As for ``read``; checked here, the log itself is opened by each ``read()``.
    max_frames : int, optional
        At most this many frames per part.
    max_bytes : int, optional
        At most this many bytes of outputs per part (but one frame); 64 MiB
        (``DEFAULT_MAX_BYTES``) when neither this nor `max_frames` is given.

    Examples
    --------
    >>> r = LogReader("log.bin", "array_inertial_scan", 4, max_frames=1000)  # doctest: +SKIP
    >>> while r.has_data():                                                 # doctest: +SKIP
    ...     part = r.read()
    """

    DEFAULT_MAX_BYTES = DEFAULT_MAX_BYTES

    def __init__(self, path: PathArg, reader: Optional[str] = None,
                 imu_count: Optional[int] = None, *,
                 max_frames: Optional[int] = None, max_bytes: Optional[int] = None,
                 raw: bool = True, headers: bool = False, offsets: bool = False,
                 threads: Optional[int] = None) -> None:
        reader, imu_count, _ = _description.layout(path, reader, imu_count)
        self._options = _part_options(path, reader, imu_count, 0, max_frames, max_bytes, raw,
                                      headers, offsets, threads, self.DEFAULT_MAX_BYTES)
        self.path = path
        self.reader = reader
        self.imu_count = imu_count
        self.max_frames = max_frames
        self.max_bytes: Optional[int] = self._options["max_bytes"]
        self._next = 0
        self._clock: Optional[FrameClock] = None
        self._done = False
        self._size: Optional[int] = None

    def has_data(self) -> bool:
        """Whether a ``read()`` may still give frames or marks.

        Returns
        -------
        bool
            False once a part was done.
        """
        return not self._done

    def read(self) -> Part:
        """Reads the next part.

        Returns
        -------
        Part
            The next part, on the clock the part before left (its frames numbered and their
            stamps unwrapped as the whole read's); once the log is done, an empty part that is
            done.
        """
        part, self._size = _part(self.path, self.reader, self.imu_count, self._next,
                                 self.max_frames, clock=self._clock, **self._options)
        self._next = part.next
        self._clock = part.next_clock
        self._done = part.done
        return part

    def reset(self) -> None:
        """Goes back to the start of the log."""
        self._next = 0
        self._clock = None
        self._done = False
        self._size = None

    def progress(self) -> float:
        """The fraction of the log read so far.

        Returns
        -------
        float
            0 before the first read, 1 once done, else the next offset over the log's size.
        """
        if self._done:
            return 1.0
        if not self._size:
            return 0.0
        return min(self._next / self._size, 1.0)

    def __iter__(self) -> Iterator[Part]:
        while self.has_data():
            yield self.read()


def read_many(paths: Iterable[PathArg], reader: Optional[str] = None,
              imu_count: Optional[int] = None, *, threads: Optional[int] = None,
              raw: bool = True) -> List[Result]:
    """Reads many logs with the same reader, on threads, as whole reads.

    The scans run without the GIL, so the logs are read in parallel: the threads are shared out
    between the logs (one log per thread while there are more logs than threads) and the chunks
    of each log (the threads left over, when there are fewer logs). Every result is kept: to
    keep only what is worked out from each log, use ``map_logs``.

    Parameters
    ----------
    paths : iterable of str, bytes or os.PathLike
        The logs.
    reader : str
        The reader's name (as for ``read``).
    imu_count : int, optional
        For the array readers.
    threads : int, optional
        Threads to read on in all (1 or more); None for every CPU this process may use (its
        affinity mask and its container's CPU quota, which ``os.cpu_count()`` does not see).
    raw : bool, optional
        Keep the raw records (default True); False leaves them out of every result, so that
        they take no memory and no time.

    Returns
    -------
    list of Result
        The results, in the order of `paths`.

    Raises
    ------
    As the readers: the error of the first log, in the order given, that fails.
    """
    return map_logs(_keep, paths, reader, imu_count, threads=threads, raw=raw)


def _keep(result: Result) -> Result:
    return result


def map_logs(fn: Callable[[Result], T], paths: Iterable[PathArg],
             reader: Optional[str] = None, imu_count: Optional[int] = None, *,
             threads: Optional[int] = None, raw: bool = False) -> List[T]:
    """Reads many logs on threads and hands each result to `fn`, keeping only what it returns.

    Each thread reads one log at a time, calls ``fn(result)`` and lets the result go, so that
    at most one log per thread is held at once, however many logs there are. `fn` runs on the
    reading threads, several at once: it must be safe to call so (numpy releases the GIL in
    much of its work, so that work runs in parallel too).

    Parameters
    ----------
    fn : callable
        Takes a ``Result`` (a whole read of one log) and returns what is kept of it.
    paths : iterable of str, bytes or os.PathLike
        The logs.
    reader : str
        The reader's name (as for ``read``).
    imu_count : int, optional
        For the array readers.
    threads : int, optional
        Threads to read on in all (1 or more), shared out as ``read_many`` shares them; None for
        every CPU this process may use.
    raw : bool, optional
        Give the results their raw records (default False: they are neither written nor held).

    Returns
    -------
    list
        What `fn` returned for each log, in the order of `paths`.

    Raises
    ------
    As the readers, or as `fn`: the error of the first log, in the order given, whose read or
    call failed. The logs not yet started are not read.

    Examples
    --------
    >>> means = map_logs(lambda r: r.inertial.mean(axis=0), paths,   # doctest: +SKIP
    ...                  "array_inertial_scan", 4)
    """
    # One path would otherwise be taken as a sequence of one-character paths.
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be an iterable of paths, not one path")
    if not callable(fn):
        raise TypeError(f"fn must be callable, not {type(fn).__name__}")
    paths = list(paths)
    if paths:
        # Many logs are read alike: as the first one's description says, when it has one.
        reader, imu_count, _ = _description.layout(paths[0], reader, imu_count)
    entry = args.reader_entry(reader)
    args.imu_count_for(entry, imu_count)
    raw = args.flag_argument("raw", raw)
    for path in paths:
        args.encode_path(path)
    threads = args.threads_argument(threads) or _core.usable_cpu_count()
    # One log per thread while there are more logs than threads; the threads left over scan
    # each log's chunks.
    workers = max(1, min(len(paths), threads))
    per_log = max(1, threads // workers)
    name = entry["name"]

    def one(path: PathArg) -> T:
        return fn(_whole(name, path, imu_count, raw, per_log, takes_raw=True))

    pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers)
    futures: List["concurrent.futures.Future[T]"] = []
    try:
        futures = [pool.submit(one, path) for path in paths]
        return [future.result() for future in futures]
    finally:
        # After a failure, the logs that have not started are left unread (cancelled one by
        # one: shutdown's cancel_futures is not in Python 3.8).
        for future in futures:
            future.cancel()
        pool.shutdown(wait=True)
