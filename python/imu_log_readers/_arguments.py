"""Checks of the arguments every function takes, and the errors a failed log raises.

Everything here runs before the core is called, so a wrong argument never opens a file. Every
module that calls the core or warns imports this one, so importing it is where the package's
warnings get their one-line format (_warning_lines).
"""

import errno
import operator
import os
import sys
import types
import warnings
from typing import Any, Dict, NoReturn, Optional, Protocol, Tuple, Union

import numpy as np

from . import _core, _warning_lines

_warning_lines.install()

# What a path may be, as every function takes it.
PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# A reader's entry in the core's table: name, takes_imu_count, output_names, raw_slot,
# has_time_stamps, row_vectors.
Entry = Dict[str, Any]


class Answer(Protocol):
    """What every answer of the core holds: whether the log opened, and the errno value that
    ended the call (0: none)."""

    @property
    def opened(self) -> bool: ...

    @property
    def error(self) -> int: ...

# The core's reader table, in its order: name -> entry.
READERS: Dict[str, Entry] = {entry["name"]: entry for entry in _core.reader_table()}
READER_NAMES: Tuple[str, ...] = tuple(READERS)

# Largest frame count a read can be asked for: as many as the log holds.
ALL_FRAMES = 2**63 - 1

# A read as the core's rule of the ways out of memory takes it: its kind ("whole", "part" or
# "range"), whether the function called takes raw=, the reader's name and raw.
ReadCall = Tuple[str, bool, str, bool]

# The ways out the core names (ways_out_of_memory), in Python's words.
WAYS_OUT = {
    "parts": "read it in parts with iter_parts or LogReader (max_bytes=)",
    "shorter_range": "read a shorter range",
    "no_raw": "leave the raw records out with raw=False",
}


def encode_path(path: object) -> bytes:
    """The path as the bytes the C library opens (os.fsencode).

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log's path.

    Returns
    -------
    bytes
        The encoded path.

    Raises
    ------
    TypeError
        When `path` is none of those types.
    ValueError
        When the path holds a NUL byte, which would name some other file to the C library.
    """
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"path must be str, bytes or os.PathLike, not {type(path).__name__}")
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte in path")
    return encoded


def reader_entry(reader: object) -> Entry:
    """The core's table entry for the reader named `reader`.

    Parameters
    ----------
    reader : str
        One of the four readers' names.

    Returns
    -------
    dict
        The entry: name, takes_imu_count, output_names, raw_slot, has_time_stamps.

    Raises
    ------
    TypeError
        When `reader` is not a str.
    ValueError
        When no reader has that name.
    """
    if not isinstance(reader, str):
        raise TypeError(f"reader must be a str, not {type(reader).__name__}")
    entry = READERS.get(reader)
    if entry is None:
        raise ValueError(f"unknown reader {reader!r}; the readers are {', '.join(READER_NAMES)}")
    return entry


def imu_count_for(entry: Entry, imu_count: object) -> int:
    """The IMU count as the core takes it: 0 to 255, or 0 for a reader that takes none.

    Parameters
    ----------
    entry : dict
        The reader's table entry.
    imu_count : int or None
        Any integer (numpy integers included) for the array readers; None for the others.

    Returns
    -------
    int
        The count.

    Raises
    ------
    TypeError
        When an array reader is given None, a bool or a non-integer, or another reader is given
        a count.
    ValueError
        When the count is outside 0 to 255.
    """
    name = entry["name"]
    if not entry["takes_imu_count"]:
        if imu_count is not None:
            raise TypeError(f"{name} takes no imu_count")
        return 0
    if imu_count is None:
        raise TypeError(f"{name} needs imu_count, the number of IMUs (0 to 255)")
    count = integer_argument("imu_count", imu_count)
    if not 0 <= count <= 255:
        raise ValueError(f"imu_count must be 0 to 255, not {count}")
    return count


def integer_argument(name: str, value: Any) -> int:
    """`value` as an int, taking any integer (operator.index) but no bool or float.

    Parameters
    ----------
    name : str
        The argument's name, for the message.
    value : object
        The value given.

    Returns
    -------
    int
        The value.

    Raises
    ------
    TypeError
        When `value` is a bool or not an integer.
    """
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def whole_argument(name: str, value: Any, lowest: int, clamp: bool = False) -> int:
    """`value` as an int from `lowest` to 2**63 - 1, the core's range: the one check of every
    whole-number argument (counts, sizes, offsets, ends) before it reaches the core.

    Parameters
    ----------
    name, value
        As for ``integer_argument``.
    lowest : int
        The smallest value taken.
    clamp : bool
        Take a value past 2**63 - 1 as 2**63 - 1: for a limit, where that many limits nothing.

    Raises
    ------
    TypeError
        As ``integer_argument``; ValueError outside `lowest` to 2**63 - 1 (above it only
        without `clamp`), naming `name` and the range.
    """
    whole = integer_argument(name, value)
    if whole < lowest:
        sign = " (not negative)" if lowest == 0 else ""
        raise ValueError(f"{name} must be {lowest} or more{sign}, not {whole}")
    if whole > ALL_FRAMES and not clamp:
        raise ValueError(f"{name} must be {lowest} to 2**63 - 1, not {whole}")
    return min(whole, ALL_FRAMES)


def flag_argument(name: str, value: object) -> bool:
    """`value` as a bool; only True and False (numpy's included) are taken.

    Parameters
    ----------
    name, value
        As for ``integer_argument``.

    Returns
    -------
    bool
        The flag.

    Raises
    ------
    TypeError
        When `value` is not a bool.
    """
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
    return bool(value)


def offset_argument(name: str, value: object) -> int:
    """`value` as a byte offset of a log: an integer from 0 to 2**63 - 1.

    Parameters
    ----------
    name, value
        As for ``integer_argument``.

    Returns
    -------
    int
        The offset.

    Raises
    ------
    TypeError
        When `value` is a bool or not an integer.
    ValueError
        When it lies outside 0 to 2**63 - 1: the offsets a log can have, never clamped.
    """
    return whole_argument(name, value, 0)


def part_bounds(start: object, max_frames: object) -> Tuple[int, int]:
    """The start offset and the most frames of a part, checked.

    Parameters
    ----------
    start : int
        Byte offset to start at, 0 to 2**63 - 1.
    max_frames : int or None
        At most this many frames (1 or more); None for all.

    Returns
    -------
    tuple of int
        (start, max_frames), with ALL_FRAMES for None.

    Raises
    ------
    TypeError
        When either is not an integer (or None for max_frames).
    ValueError
        When start is negative or max_frames less than 1.
    """
    start = offset_argument("start", start)
    if max_frames is None:
        return start, ALL_FRAMES
    return start, whole_argument("max_frames", max_frames, 1, clamp=True)


def raise_not_opened(path: PathArg) -> NoReturn:
    """Raises the error that opening `path` gives: the core only knows that it could not.

    Python's own open() finds the reason, with its errno and the path as given, and tells a
    folder apart (IsADirectoryError), which the C library opens on Linux. A named pipe or a
    device, which the core refuses for what it is (and which open() would wait on), is named so
    without being opened.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The path as the caller gave it.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError
        Always; OSError with errno EINVAL for a file that is not a regular file.
    """
    if _core.names_stream(encode_path(path)):
        raise OSError(errno.EINVAL, "not a regular file (a pipe or a device is not read)",
                      os.fspath(path))
    with open(path, "rb"):
        pass
    # It opens now: it appeared, or became readable, since the core tried.
    raise OSError(errno.EAGAIN, "the log could not be opened, then could", os.fspath(path))


def raise_if_failed(answer: "Answer", path: PathArg,
                    read: Optional[ReadCall] = None) -> None:
    """Raises what a log that failed raises, from the core's answer for it.

    Parameters
    ----------
    answer : Answer
        The core's answer: ``opened``, ``error`` (an errno value, 0 for none) and, for a read,
        ``needed_bytes``.
    path : str, bytes or os.PathLike
        The path as the caller gave it.
    read : tuple, optional
        For a read, the call, whose ways out a MemoryError names.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError
        As ``raise_not_opened`` and ``raise_failed`` raise them.
    """
    if not answer.opened:
        raise_not_opened(path)
    if answer.error:
        raise_failed(answer.error, path, getattr(answer, "needed_bytes", None), read)


def raise_failed(error: int, path: PathArg, needed_bytes: Optional[int] = None,
                 read: Optional[ReadCall] = None) -> NoReturn:
    """Raises the error for an errno value that ended a read or a survey.

    Parameters
    ----------
    error : int
        The errno value (ENOMEM: memory ran out).
    path : str, bytes or os.PathLike
        The path as the caller gave it.
    needed_bytes : int, optional
        What the outputs needed, for the MemoryError's message (-1: more than memory holds).
    read : tuple, optional
        The read, whose ways out (the core's ways_out_of_memory) the message names.

    Raises
    ------
    MemoryError
        For ENOMEM.
    OSError
        Otherwise, with `errno`, `strerror` and `filename` set (the subclass Python gives it).
    """
    if error == errno.ENOMEM:
        message = f"out of memory while reading {os.fsdecode(path)}"
        if needed_bytes is not None:
            need = f"{needed_bytes} bytes" if needed_bytes >= 0 else "more bytes than memory holds"
            message += f": its outputs need {need}"
            ways = _core.ways_out_of_memory(*read) if read is not None else ()
            if ways:
                message += "; " + ", or ".join(WAYS_OUT[way] for way in ways)
        raise MemoryError(message)
    # The file name as open() gives it: a str or bytes, never the PathLike object.
    raise OSError(error, os.strerror(error), os.fspath(path))


def threads_argument(threads: object) -> int:
    """The thread count of one read, as the core takes it.

    Parameters
    ----------
    threads : int or None
        Threads to scan one log on, 1 or more; None for every CPU this process may use.

    Returns
    -------
    int
        The count, or 0 for every usable CPU; a count above the core's limit (4 per usable CPU,
        at least 64) is the limit.

    Warns
    -----
    RuntimeWarning
        When the count was above the limit.

    Raises
    ------
    TypeError
        When `threads` is not an integer or None.
    ValueError
        When it is less than 1.
    """
    if threads is None:
        return 0
    count, message = _core.bound_thread_count(whole_argument("threads", threads, 1, clamp=True))
    if message:
        warnings.warn(message, RuntimeWarning, stacklevel=outside_stacklevel())
    return count


def outside_stacklevel() -> int:
    """The stacklevel that makes a warning of the function calling this point at the first
    caller outside the package, however deep inside it the warning is raised."""
    level = 1
    frame: Optional[types.FrameType] = sys._getframe(1)
    while frame is not None and \
            frame.f_globals.get("__name__", "").partition(".")[0] == __package__:
        frame = frame.f_back
        level += 1
    return level


def max_bytes_argument(max_bytes: object) -> int:
    """The byte limit of a part's outputs, as the core takes it.

    Parameters
    ----------
    max_bytes : int or None
        Bytes, 1 or more; None for no limit.

    Returns
    -------
    int
        The limit, ALL_FRAMES (the core's no limit) for None and for anything larger.

    Raises
    ------
    TypeError, ValueError
        When `max_bytes` is not an integer, or below 1.
    """
    return _limit_argument("max_bytes", max_bytes, 1)


def stop_argument(stop: object) -> int:
    """Where a part stops: frames that start before `stop` are kept.

    Parameters
    ----------
    stop : int or None
        A byte offset, 0 or more; None for no stop.

    Returns
    -------
    int
        The offset, or ALL_FRAMES for None.

    Raises
    ------
    TypeError, ValueError
        When `stop` is not an integer, or negative.
    """
    return _limit_argument("stop", stop, 0)


def _limit_argument(name: str, value: object, lowest: int) -> int:
    """A limit that None lifts: ALL_FRAMES for None, else an integer of `lowest` or more, taken
    as at most ALL_FRAMES."""
    if value is None:
        return ALL_FRAMES
    return whole_argument(name, value, lowest, clamp=True)
