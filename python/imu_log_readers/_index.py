"""A log's index, for reads of ranges of frames or time stamps through it."""

import errno
import os
from typing import Any, Dict, NoReturn, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _arguments as args
from . import _description
from . import _core
from ._arguments import PathArg
from ._layout import warn_if_implausible
# The ranges' parser lives in _ranges; these names stay here for the callers that import them
# from this module.
from ._ranges import INT64_MAX, INT64_MIN, frame_range, selection, stamp_range

__all__ = ["INT64_MAX", "INT64_MIN", "LogIndex", "core_index", "frame_range", "index",
           "index_for", "raise_mismatch", "selection", "stamp_range"]


class LogIndex:
    """Where a reader's scan of one log stands every ``block_frames`` frames (``index``).

    Each block records the frame number (from 0) of its first frame, the byte offset where that
    frame starts, its unwrapped time stamp, and the smallest and largest unwrapped stamp of the
    block's frames; a read of a range starts at the block that holds it. An index fits one log
    at one size, reader and IMU count, and is refused for any other.

    Attributes
    ----------
    reader : str
    imu_count : int or None
    frame_length, bytes, frames, marks, tail_bytes, block_frames : int
        The layout, the log's size, and what a whole read accepts and rejects.
    has_time_stamps : bool
    blocks : numpy.ndarray
        (B, 5) int64: first_frame, offset, first_stamp, smallest, largest.
    checksum : str
        The seal: 16 hexadecimal digits of a hash of every other field and of the log's
        identity (its size, its first and last 4 KiB). A read through an index whose seal does
        not hold (an edited index, another log's) is refused with ValueError, since the blocks
        an index lets a read skip cannot be checked without reading them.
    """

    reader: str
    imu_count: Optional[int]
    frame_length: int
    bytes: int
    frames: int
    marks: int
    tail_bytes: int
    has_time_stamps: bool
    block_frames: int
    blocks: npt.NDArray[np.int64]
    checksum: str

    def __init__(self, fields: Union[_core.Index, Dict[str, Any]]) -> None:
        # The core's index, or its fields as fields() gives them (checked there).
        self._index = fields if isinstance(fields, _core.Index) else _core.make_index(fields)
        for name in _core.INDEX_FIELDS:
            setattr(self, name, getattr(self._index, name))

    def fields(self) -> Dict[str, Any]:
        """The index's fields, as a dict: its counts and blocks.

        Returns
        -------
        dict
            One entry per field, in the core's order; ``LogIndex(fields)`` makes the index
            again.
        """
        return {name: getattr(self, name) for name in _core.INDEX_FIELDS}

    def save(self, path: PathArg) -> None:
        """Writes the index to the file `path` names (created or replaced).

        Parameters
        ----------
        path : str, bytes or os.PathLike
            A file of the caller's choosing; nothing is ever written beside a log unasked.

        Raises
        ------
        OSError
            When the file cannot be written.
        """
        error = _core.save_index(self._index, args.encode_path(path))
        if error:
            raise OSError(error, os.strerror(error), os.fspath(path))

    @classmethod
    def load(cls, path: PathArg) -> "LogIndex":
        """An index saved by ``save``.

        Parameters
        ----------
        path : str, bytes or os.PathLike
            The saved index.

        Returns
        -------
        LogIndex

        Raises
        ------
        FileNotFoundError, PermissionError, OSError
            When the file cannot be read.
        ValueError
            When it is no index, or a damaged one.
        """
        answer = _core.load_index(args.encode_path(path))
        error = answer.error
        if error == errno.EILSEQ:
            raise ValueError(f"{os.fsdecode(path)} is no index, one saved by an earlier version, "
                             "or a damaged one")
        if error:
            if error == errno.ENOENT:
                args.raise_not_opened(path)
            args.raise_failed(error, path)
        assert answer.index is not None
        return cls(answer.index)

    def __repr__(self) -> str:
        count = "" if self.imu_count is None else f", imu_count={self.imu_count}"
        return (f"LogIndex(reader={self.reader!r}{count}, frames={self.frames}, "
                f"blocks={len(self.blocks)})")


def index(path: PathArg, reader: Optional[str] = None, imu_count: Optional[int] = None, *,
          block_frames: Optional[int] = None, threads: Optional[int] = None) -> LogIndex:
    """Indexes a log, for fast reads of ranges of frames or time stamps.

    Parameters
    ----------
    path, reader, imu_count
        The log, the reader's name and, for the array readers, the IMU count, as for ``read``.
    block_frames : int, optional
        Frames per block (1 or more); default 4096.
    threads : int, optional
        Threads to scan the log on, 1 or more; None (the default) for every CPU this process
        may use. The index is the same whatever the count; 1 scans the log once, on the calling
        thread, and more in chunks, twice over.

    Returns
    -------
    LogIndex

    Warns
    -----
    ImplausibleLayoutWarning
        When less than half of the log's bytes lie in accepted frames.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError, TypeError,
    ValueError
        As for ``info``.
    """
    reader, imu_count, _ = _description.layout(path, reader, imu_count)
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    if block_frames is None:
        block_frames = _core.INDEX_BLOCK_FRAMES
    block_frames = args.whole_argument("block_frames", block_frames, 1)
    built = _build(path, entry, count, block_frames, args.threads_argument(threads))
    warn_if_implausible(path, entry, count, built.frames, built.bytes)
    return built


def _build(path: PathArg, entry: args.Entry, count: int, block_frames: int,
           threads: int = 0) -> LogIndex:
    answer = _core.index(args.encode_path(path), entry["name"], count, block_frames, threads)
    args.raise_if_failed(answer, path)
    assert answer.index is not None
    return LogIndex(answer.index)


def core_index(index: LogIndex) -> _core.Index:
    """`index` as the core takes it."""
    return index._index


def index_for(path: PathArg, entry: args.Entry, count: int, given: Any) -> LogIndex:
    """The index a range read uses: `given` (a LogIndex or a saved one's path), or a new one.

    Raises
    ------
    TypeError
        For anything else.
    ValueError
        For an index of another reader or IMU count.
    """
    if given is None:
        built = _build(path, entry, count, _core.INDEX_BLOCK_FRAMES)
        warn_if_implausible(path, entry, count, built.frames, built.bytes, stacklevel=4)
        return built
    if isinstance(given, (str, bytes, os.PathLike)):
        given = LogIndex.load(given)
    if not isinstance(given, LogIndex):
        raise TypeError(f"index must be a LogIndex or a saved index's path, "
                        f"not {type(given).__name__}")
    wanted = count if entry["takes_imu_count"] else None
    if given.reader != entry["name"] or given.imu_count != wanted:
        raise ValueError(f"the index is of {given.reader} with imu_count {given.imu_count}, "
                         f"not of {entry['name']} with {wanted}")
    return given


def raise_mismatch() -> NoReturn:
    raise ValueError("the index does not fit this log (another log, the log changed, or the "
                     "index was edited: its checksum does not hold); build it again with index()")
