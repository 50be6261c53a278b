"""Surveying a log and guessing its format."""

from . import _arguments as args
from . import _core
from ._results import Guess, Info


def info(path, reader, imu_count=None, *, threads=None):
    """What a whole read of the log would find, without keeping its frames.

    The survey scans exactly as the reader does, with room for as many frames as the log can
    hold, so its frames and marks are those of a whole read; its memory grows with the damage
    found, never with the log.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    reader : str
        The reader's name (as for ``read``).
    imu_count : int, optional
        For the array readers (required there, refused elsewhere).
    threads : int, optional
        Threads to scan the log on (1 or more); None (default) for every usable CPU. The same
        answer on any count.

    Returns
    -------
    Info
        bytes, frame_length, frames, marks, rejected (S x 3 int64: offset, bytes, marks of each
        run of rejected candidates), tail_bytes, first_time_stamp, last_time_stamp.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError
        When the log cannot be opened.
    OSError
        When a read fails part way.
    MemoryError
        When the list of rejected runs does not fit in memory.
    TypeError, ValueError
        For an unknown reader or a wrong IMU count.
    """
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    threads = args.threads_argument(threads)
    answer = _core.survey(args.encode_path(path), entry["name"], count, threads)
    if not answer["opened"]:
        args.raise_not_opened(path)
    if answer["error"]:
        args.raise_failed(answer["error"], path)
    return Info(
        bytes=answer["size"],
        frame_length=answer["frame_length"],
        frames=answer["frames"],
        marks=answer["marks"],
        rejected=answer["rejected"],
        tail_bytes=answer["tail_bytes"],
        first_time_stamp=answer["first_time_stamp"],
        last_time_stamp=answer["last_time_stamp"],
    )


def guess(path):
    """The readers (and IMU counts) that fit a log, best first.

    The log's first bytes (1 MiB, or all of a shorter log) are scanned at every frame length a
    reader can have; every reader and IMU count whose frames hold at least half of those bytes
    is listed. Readers that share a frame length share a fraction and are all listed, in the
    order of the reader table and then of the IMU count.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.

    Returns
    -------
    list of Guess
        (reader, imu_count or None, frame_length, fraction), best first; empty when nothing
        fits.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError
        As for ``info``.
    TypeError, ValueError
        For a wrong path.
    """
    answer = _core.guess(args.encode_path(path))
    if not answer["opened"]:
        args.raise_not_opened(path)
    if answer["error"]:
        args.raise_failed(answer["error"], path)
    return [Guess(*found) for found in answer["guesses"]]
