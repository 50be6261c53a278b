"""The four readers, reading in parts, and reading many logs on threads."""

import concurrent.futures
import os

from . import _arguments as args
from . import _core
from ._results import Part, Result


def _read(path, entry, imu_count, start, max_frames, raw, headers, offsets, threads=0,
          stop=args.ALL_FRAMES):
    """One call of the core's read, raising what a log that fails raises.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log, as the caller gave it.
    entry : dict
        The reader's table entry.
    imu_count, start, max_frames, raw, headers, offsets, threads, stop
        Checked already, as the core takes them (threads 0: every usable CPU).

    Returns
    -------
    tuple
        The core's answer (a dict), the output names and the arrays, in output order.
    """
    encoded = args.encode_path(path)
    answer = _core.read(encoded, entry["name"], imu_count, start, max_frames, raw, headers, offsets,
                        threads, stop)
    if not answer["opened"]:
        args.raise_not_opened(path)
    if answer["error"]:
        args.raise_failed(answer["error"], path)
    names = list(entry["output_names"])
    if not raw and entry["raw_slot"] >= 0:
        del names[entry["raw_slot"]]
    if headers:
        names.append("headers")
    arrays = list(answer["slots"])
    if offsets:
        names.append("offsets")
        arrays.append(answer["offsets"])
    return answer, names, arrays


def _whole(reader, path, imu_count, threads):
    """A whole read by the reader named `reader`.

    Parameters
    ----------
    reader : str
        The reader's name.
    path : str, bytes or os.PathLike
        The log.
    imu_count : int or None
        As the reader takes it.
    threads : int or None
        As the readers take it.

    Returns
    -------
    Result
        Its outputs and marks.
    """
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    threads = args.threads_argument(threads)
    answer, names, arrays = _read(path, entry, count, 0, args.ALL_FRAMES, True, False, False,
                                  threads)
    return Result(names, arrays, answer["marks"])


def array_inertial_scan(path, imu_count, *, threads=None):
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
        ``marks``: rejected candidate frames.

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
    return _whole("array_inertial_scan", path, imu_count, threads)


def array_thermal_scan(path, imu_count, *, threads=None):
    """Reads a log of temperature array frames (2N + 10 bytes each).

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    imu_count : int
        N, the number of IMUs, 0 to 255.
    threads : int, optional
        Threads to scan the log on (1 or more); None (default) for every CPU this process may
        use (its affinity and its container's quota). Any count gives the same result bit for
        bit; 1 is one scan from the start.

    Returns
    -------
    Result
        ``temperatures`` (K, N) int16; ``time_stamps`` (K,) uint32; ``raw`` (K, 2N + 4) uint8
        (the bytes of MATLAB's 1 x K(2N + 4) row, one frame per row); ``marks``.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError, TypeError,
    ValueError
        As for ``array_inertial_scan``.
    """
    return _whole("array_thermal_scan", path, imu_count, threads)


def single_float_scan(path, *, threads=None):
    """Reads a log of single-precision frames (34 bytes each).

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    threads : int, optional
        Threads to scan the log on (1 or more); None (default) for every CPU this process may
        use (its affinity and its container's quota). Any count gives the same result bit for
        bit; 1 is one scan from the start.

    Returns
    -------
    Result
        ``inertial`` (K, 6) float32, bit patterns as stored (NaN payloads included);
        ``time_stamps`` (K,) uint32; ``raw`` (K, 28) uint8; ``marks``.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError, TypeError,
    ValueError
        As for ``array_inertial_scan``.
    """
    return _whole("single_float_scan", path, None, threads)


def record14_scan(path, *, threads=None):
    """Reads a log of records of fourteen int32 values (62-byte frames).

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    threads : int, optional
        Threads to scan the log on (1 or more); None (default) for every CPU this process may
        use (its affinity and its container's quota). Any count gives the same result bit for
        bit; 1 is one scan from the start.

    Returns
    -------
    Result
        ``records`` (K, 14) int32; ``marks``.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError, TypeError,
    ValueError
        As for ``array_inertial_scan``.
    """
    return _whole("record14_scan", path, None, threads)


def _part(path, reader, imu_count, start, max_frames, raw, headers, offsets, threads=None,
          stop=None):
    """A part, its arguments checked.

    Parameters
    ----------
    path, reader, imu_count, start, max_frames, raw, headers, offsets, threads, stop
        As for ``read``.

    Returns
    -------
    tuple
        The Part, and the log's size when it was read.
    """
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    start, max_frames = args.part_bounds(start, max_frames)
    raw = args.flag_argument("raw", raw)
    headers = args.flag_argument("headers", headers)
    offsets = args.flag_argument("offsets", offsets)
    threads = args.threads_argument(threads)
    stop = args.stop_argument(stop)
    answer, names, arrays = _read(path, entry, count, start, max_frames, raw, headers, offsets,
                                  threads, stop)
    length = _core.frame_length(entry["name"], count)
    done = (answer["reached_end"] or answer["size"] - answer["next"] < length
            or (stop != args.ALL_FRAMES and answer["stopped"]))
    return Part(names, arrays, answer["marks"], answer["next"], done), answer["size"]


def read(path, reader, imu_count=None, *, start=0, max_frames=None, raw=True, headers=False,
         offsets=False, stop=None, threads=None):
    """Reads a part of a log: at most `max_frames` frames from byte `start` on.

    Parts read one after the other, each from the ``next`` of the one before until one is
    ``done``, hold together exactly the frames and marks of a whole read, whatever
    `max_frames` is.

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
    raw : bool, optional
        Include the reader's raw records (default True).
    headers : bool, optional
        Add ``headers``, (K, 3) uint8: frame bytes 1 to 3, which no format interprets.
    offsets : bool, optional
        Add ``offsets``, (K,) int64: where each frame starts in the log.
    stop : int, optional
        Keep only frames that start before this offset: with `start`, one planned part of
        ``plan_parts`` (its ``start`` and ``stop``). A part that reaches it is ``done``. None
        (default): no stop.
    threads : int, optional
        As for ``array_inertial_scan``.

    Returns
    -------
    Part
        The outputs, ``marks`` of this part, ``next`` and ``done``. A start at or past the end
        of the log gives an empty part that is done.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError
        As for ``array_inertial_scan``.
    TypeError, ValueError
        For an unknown reader, a missing or extra IMU count, or bad options.
    """
    return _part(path, reader, imu_count, start, max_frames, raw, headers, offsets, threads,
                 stop)[0]


def iter_parts(path, reader, imu_count=None, *, max_frames, start=0, raw=True, headers=False,
               offsets=False, threads=None):
    """Reads a log part after part, `max_frames` frames at most in each.

    Parameters
    ----------
    path, reader, imu_count, start, raw, headers, offsets, threads
        As for ``read``.
    max_frames : int
        At most this many frames in each part.

    Yields
    ------
    Part
        The parts in file order; the last is ``done`` (it may hold no frames, only marks).

    Raises
    ------
    As ``read``, when the generator reaches the part that fails.
    """
    # Checked here, at the call, rather than when the first part is asked for.
    _check_part_arguments(path, reader, imu_count, start, max_frames, raw, headers, offsets)
    args.threads_argument(threads)
    return _parts_from(path, reader, imu_count, start, max_frames,
                       {"raw": raw, "headers": headers, "offsets": offsets, "threads": threads})


def _check_part_arguments(path, reader, imu_count, start, max_frames, raw, headers, offsets):
    """Raises what ``read`` would raise for its arguments, without opening the log.

    Parameters
    ----------
    path, reader, imu_count, start, max_frames, raw, headers, offsets
        As for ``read``.
    """
    args.encode_path(path)
    args.imu_count_for(args.reader_entry(reader), imu_count)
    args.part_bounds(start, max_frames)
    for name, flag in (("raw", raw), ("headers", headers), ("offsets", offsets)):
        args.flag_argument(name, flag)


def _parts_from(path, reader, imu_count, start, max_frames, options):
    """The parts from `start` on, until one is done.

    Parameters
    ----------
    path, reader, imu_count, start, max_frames
        As for ``read``.
    options : dict
        raw, headers, offsets and threads.

    Yields
    ------
    Part
        Each part in file order.
    """
    while True:
        part = read(path, reader, imu_count, start=start, max_frames=max_frames, **options)
        yield part
        if part.done:
            return
        start = part.next


class LogReader:
    """Reads one log in parts, one ``read()`` at a time, as imu_log_reader does in MATLAB.

    Parameters
    ----------
    path, reader, imu_count, raw, headers, offsets, threads
        As for ``read``; checked here, the log itself is opened by each ``read()``.
    max_frames : int, optional
        At most this many frames per part (default 100000).

    Examples
    --------
    >>> r = LogReader("log.bin", "array_inertial_scan", 4, max_frames=1000)  # doctest: +SKIP
    >>> while r.has_data():                                                 # doctest: +SKIP
    ...     part = r.read()
    """

    DEFAULT_MAX_FRAMES = 100_000

    def __init__(self, path, reader, imu_count=None, *, max_frames=DEFAULT_MAX_FRAMES, raw=True,
                 headers=False, offsets=False, threads=None):
        _check_part_arguments(path, reader, imu_count, 0, max_frames, raw, headers, offsets)
        args.threads_argument(threads)
        self.path = path
        self.reader = reader
        self.imu_count = imu_count
        self.max_frames = max_frames
        self._options = {"raw": raw, "headers": headers, "offsets": offsets, "threads": threads}
        self.reset()

    def has_data(self):
        """Whether a ``read()`` may still give frames or marks.

        Returns
        -------
        bool
            False once a part was done.
        """
        return not self._done

    def read(self):
        """Reads the next part.

        Returns
        -------
        Part
            The next part; once the log is done, an empty part that is done.
        """
        part, self._size = _part(self.path, self.reader, self.imu_count, self._next,
                                 self.max_frames, **self._options)
        self._next = part.next
        self._done = part.done
        return part

    def reset(self):
        """Goes back to the start of the log."""
        self._next = 0
        self._done = False
        self._size = None

    def progress(self):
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

    def __iter__(self):
        while self.has_data():
            yield self.read()


def read_many(paths, reader, imu_count=None, *, threads=None):
    """Reads many logs with the same reader, on threads, as whole reads.

    The scans run without the GIL, so the logs are read in parallel: the threads are shared out
    between the logs (one log per thread while there are more logs than threads) and the chunks
    of each log (the threads left over, when there are fewer logs).

    Parameters
    ----------
    paths : iterable of str, bytes or os.PathLike
        The logs.
    reader : str
        The reader's name (as for ``read``).
    imu_count : int, optional
        For the array readers.
    threads : int, optional
        Threads to read on in all (1 or more); None for every CPU this process may use.

    Returns
    -------
    list of Result
        The results, in the order of `paths`.

    Raises
    ------
    As the readers: the error of the first log, in the order given, that fails.
    """
    # One path would otherwise be taken as a sequence of one-character paths.
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be an iterable of paths, not one path")
    paths = list(paths)
    entry = args.reader_entry(reader)
    args.imu_count_for(entry, imu_count)
    for path in paths:
        args.encode_path(path)
    threads = args.threads_argument(threads) or _core.usable_cpu_count()
    workers = max(1, min(len(paths), threads))
    per_log = max(1, threads // workers)
    name = entry["name"]
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(lambda p: _whole(name, p, imu_count, per_log), paths))
