"""Surveying a log and guessing its format."""

from typing import List, Optional

from . import _arguments as args
from . import _description
from . import _core
from ._arguments import PathArg
from ._layout import warn_if_implausible
from ._results import Guess, Info, in_seconds, tick_rate_argument


def info(path: PathArg, reader: Optional[str] = None, imu_count: Optional[int] = None, *,
         threads: Optional[int] = None, tick_hz: Optional[float] = None) -> Info:
    """What a whole read of the log would find, without keeping its frames.

    The survey scans exactly as the reader does, with room for as many frames as the log can
    hold, so its frames and marks are those of a whole read; its memory grows with the damage
    found, never with the log.

    Parameters
    ----------
    path, reader, imu_count
        The log, the reader's name and, for the array readers, the IMU count, as for ``read``.
    threads : int, optional
        Threads to scan the log on (1 or more); None (default) for every usable CPU. The same
        answer on any count.
    tick_hz : float, optional
        The time stamps' ticks a second: adds ``duration_seconds`` and
        ``median_step_seconds``.

    Returns
    -------
    Info
        bytes, frame_length, frames, marks, rejected (S x 3 int64: offset, bytes, marks of each
        run of rejected candidates), tail_bytes, first_time_stamp, last_time_stamp, and the
        stamps' time (first_unwrapped, last_unwrapped, wraps, duration, median_step, gaps) and
        fraction, the share of the log's bytes in accepted frames; with `tick_hz`,
        duration_seconds and median_step_seconds. The time stamps are raw (uint32 as
        stored), the unwrapped ones the whole read's.

    Warns
    -----
    ImplausibleLayoutWarning
        When that share is below one half on a log longer than eight frames.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError
        When the log cannot be opened.
    OSError
        When a read fails part way.
    MemoryError
        When the list of rejected runs does not fit in memory.
    TypeError, ValueError
        For an unknown reader, a wrong IMU count or a rate that is no positive finite number.
    """
    reader, imu_count, _ = _description.layout(path, reader, imu_count)
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    threads = args.threads_argument(threads)
    hz = None if tick_hz is None else tick_rate_argument(tick_hz)
    answer = _core.survey(args.encode_path(path), entry["name"], count, threads)
    args.raise_if_failed(answer, path)
    seconds = in_seconds(answer.duration, answer.median_step, hz)
    result = Info(
        bytes=answer.size,
        frame_length=answer.frame_length,
        frames=answer.frames,
        marks=answer.marks,
        rejected=answer.rejected,
        tail_bytes=answer.tail_bytes,
        first_time_stamp=answer.first_time_stamp,
        last_time_stamp=answer.last_time_stamp,
        fraction=answer.fraction,
        **{name: getattr(answer, name) for name, _ in _core.STAMP_FIELDS},
        duration_seconds=seconds[0],
        median_step_seconds=seconds[1],
    )
    warn_if_implausible(path, entry, count, result.frames, result.bytes)
    return result


def guess(path: PathArg, *, offset: int = 0) -> List[Guess]:
    """The readers (and IMU counts) that fit a log, best first.

    A window of the log (1 MiB from `offset`, or all that is left of a shorter log) is scanned
    at every frame length a reader can have. Only evidence counts: accepted frames that lie back
    to back with another, at least ``MIN_GUESS_FRAMES`` (3) of them, which a frame that passes
    its checksum by chance cannot give; every reader and IMU count whose evidence fills at least
    half of the window is listed, most evidence first. Garbage, however rich in 0xAA bytes, and
    a log of fewer than 3 frames get no guess. When the first window fits nothing, windows
    further on are tried (a window from where back-to-back frames begin, and up to 16 spread
    over the log), and the first that fits answers, in well under a second on any log.

    Readers that share a frame length (34 bytes: single_float_scan, array_inertial_scan with 2
    IMUs, array_thermal_scan with 12; 62 bytes: record14_scan, array_thermal_scan with 26) are
    all listed with ``tie`` True. Among them single_float_scan goes first when nearly all frames
    (15 in 16) hold six values that are zero or finite from 2**-32 to 2**32 in magnitude, and
    record14_scan when nearly all hold values 2 to 14 that fit in 24 bits; otherwise the order
    of the reader table and then of the IMU count stands.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    offset : int, optional
        Byte offset where the first window starts, 0 to 2**63 - 1 (default 0); the bytes before
        it are not looked at.

    Returns
    -------
    list of Guess
        (reader, imu_count or None, frame_length, fraction, tie, offset), best first; empty
        when nothing fits, or when `offset` is at or past the end.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError
        As for ``info``.
    TypeError, ValueError
        For a wrong path or offset.
    """
    encoded = args.encode_path(path)
    offset = args.offset_argument("offset", offset)
    answer = _core.guess(encoded, offset)
    args.raise_if_failed(answer, path)
    return [Guess(*found) for found in answer.guesses]
