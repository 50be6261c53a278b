"""MAT-files of version 5 (MATLAB's -v6 and, compressed, -v7 files), written as a stream.

A version 5 file is a 128-byte header and one data element per variable: a matrix element
holding the array's flags, dimensions, name and data, each a tag (type, byte count) and bytes
padded to 8. Written here from data that lies in files, a piece at a time, so that writing takes
the memory of one piece whatever the size of the variables; the file is in this machine's byte
order, which its header states. A compressed variable is one zlib stream of the matrix element;
its byte count is known only at its end and is written back into its tag.
"""

import time
import zlib
from typing import BinaryIO, Dict, Iterable, Tuple

import numpy as np

# dtype -> (the data's element type, the array's class).
MAT_TYPES: Dict[np.dtype, Tuple[int, int]] = {  # type: ignore[type-arg]
    np.dtype(np.int8): (1, 8),
    np.dtype(np.uint8): (2, 9),
    np.dtype(np.int16): (3, 10),
    np.dtype(np.uint16): (4, 11),
    np.dtype(np.int32): (5, 12),
    np.dtype(np.uint32): (6, 13),
    np.dtype(np.float32): (7, 7),
    np.dtype(np.float64): (9, 6),
    np.dtype(np.int64): (12, 14),
    np.dtype(np.uint64): (13, 15),
}
MI_INT8 = 1
MI_INT32 = 5
MI_UINT32 = 6
MI_MATRIX = 14
MI_COMPRESSED = 15

# A matrix element's byte count is 32-bit, and MATLAB reads no variable of 2 GiB or more from a
# version 5 file.
LARGEST_ELEMENT = 2**31 - 1

PIECE_BYTES = 1 << 20


def header() -> bytes:
    """The file's 128-byte header: text, no subsystem data, version 0x0100, byte order."""
    text = ("MATLAB 5.0 MAT-file, Platform: imu_log_readers, Created on: "
            + time.asctime()).encode("ascii")
    return text.ljust(116, b" ") + bytes(8) + np.array([0x0100, 0x4D49], dtype="=u2").tobytes()


def _tag(element_type: int, count: int) -> bytes:
    return np.array([element_type, count], dtype="=u4").tobytes()


def _padded(data: bytes) -> bytes:
    return data + bytes(-len(data) % 8)


def element_bytes(name: str, data_bytes: int) -> int:
    """The byte count of a matrix element (its tag left out) for `data_bytes` of data.

    Parameters
    ----------
    name : str
        The variable's name.
    data_bytes : int
        Its data's bytes.

    Returns
    -------
    int
        The count its tag holds; more than ``LARGEST_ELEMENT`` cannot be written.
    """
    return 16 + 16 + 8 + len(_padded(name.encode("ascii"))) + 8 + data_bytes + (-data_bytes % 8)


def matrix_head(name: str, dtype: np.dtype, shape: Tuple[int, int],  # type: ignore[type-arg]
                data_bytes: int) -> bytes:
    """A matrix element up to its data: its tag, flags, dimensions, name and the data's tag.

    Parameters
    ----------
    name : str
        The variable's name.
    dtype : numpy.dtype
        The data's type, one of MAT_TYPES.
    shape : tuple of int
        (rows, columns), the data in column order.
    data_bytes : int
        The data's bytes (rows * columns * itemsize).

    Returns
    -------
    bytes
        The head; the data and its padding to 8 follow it.
    """
    element_type, array_class = MAT_TYPES[np.dtype(dtype)]
    flags = _tag(MI_UINT32, 8) + np.array([array_class, 0], dtype="=u4").tobytes()
    dims = _tag(MI_INT32, 8) + np.array(shape, dtype="=i4").tobytes()
    encoded = name.encode("ascii")
    array_name = _tag(MI_INT8, len(encoded)) + _padded(encoded)
    return (_tag(MI_MATRIX, element_bytes(name, data_bytes)) + flags + dims + array_name
            + _tag(element_type, data_bytes))


def write_variable(stream: BinaryIO, name: str, dtype: np.dtype,  # type: ignore[type-arg]
                   shape: Tuple[int, int], data: BinaryIO, data_bytes: int,
                   compress: bool) -> None:
    """Writes one variable, its data read from `data` a piece at a time.

    Parameters
    ----------
    stream : file
        The MAT-file, open for writing (and seeking, when compressed), after the header or the
        variable before.
    name, dtype, shape, data_bytes
        As for ``matrix_head``.
    data : file
        The data in column order, `data_bytes` of it from its position.
    compress : bool
        Write the element as one zlib stream.
    """
    head = matrix_head(name, dtype, shape, data_bytes)
    pieces = _pieces(data, data_bytes)
    padding = bytes(-data_bytes % 8)
    if not compress:
        stream.write(head)
        for piece in pieces:
            stream.write(piece)
        stream.write(padding)
        return
    tag_at = stream.tell()
    stream.write(_tag(MI_COMPRESSED, 0))
    packer = zlib.compressobj()
    written = 0
    for piece in _chain(head, pieces, padding):
        packed = packer.compress(piece)
        stream.write(packed)
        written += len(packed)
    packed = packer.flush()
    stream.write(packed)
    written += len(packed)
    end = stream.tell()
    stream.seek(tag_at)
    stream.write(_tag(MI_COMPRESSED, written))
    stream.seek(end)


def _pieces(data: BinaryIO, count: int) -> Iterable[bytes]:
    left = count
    while left > 0:
        piece = data.read(min(PIECE_BYTES, left))
        if not piece:
            raise EOFError("the data ended before its byte count")
        left -= len(piece)
        yield piece


def _chain(head: bytes, pieces: Iterable[bytes], tail: bytes) -> Iterable[bytes]:
    yield head
    yield from pieces
    yield tail
