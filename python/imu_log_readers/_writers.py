"""Writers of exported logs, one per file format, each fed part after part.

Every writer takes the parts ``ranged_parts`` yields, one at a time, and holds no more than a
part (and buffers of its own of a fixed size) at once:

- HDF5: one chunked, resizable dataset per output, grown by each part;
- CSV: rows formatted and written a batch at a time;
- NumPy .npz and MAT: each output's bytes go to a file of their own in a temporary folder beside
  the output, and are copied from there, a piece at a time, into the zip members or MAT
  variables once the frame count is known (this takes, for a while, the disk space of the
  outputs twice over);
- Parquet: one row group per part, through pyarrow.
"""

import contextlib
import ctypes
import dataclasses
import errno
import os
import re
import shutil
import tempfile
import zipfile
from typing import Any, BinaryIO, Dict, Iterator, List, Optional, Protocol, Tuple, Type

import numpy as np
import numpy.typing as npt

from . import _arrow, _core, _mat5, _optional, _tables
from ._ranges import Ranged

# Bytes of one HDF5 chunk, about: large enough to read fast, small enough to read a few frames.
CHUNK_BYTES = 1 << 20
# Bytes of CSV text, at most, formatted at a time: enough rows for every thread to take a
# share worth starting it for, in a buffer of bounded size.
CSV_BATCH_BYTES = 8 << 20
# Disk space an HDF5 file is given, before each part is written, beyond what HDF5 has allocated
# and the part's data (a 64th more for compression's worst case, and a whole chunk per dataset:
# chunks are allocated whole): room for the metadata the part adds (object headers, chunk
# B-trees, attributes). HDF5 fails badly where a write fails (h5py raises RuntimeError from a
# close that then leaves its objects broken, and HDF5 may crash the process as it ends), so the
# space is taken first, where a full disk is a plain OSError; an export that would have ended
# within about a part's outputs of a full disk is refused.
HDF5_SLACK_BYTES = 256 << 10
# HDF5 files whose close failed, and their datasets: kept, never freed, since h5py crashes
# freeing their objects.
_UNCLOSED: List[Any] = []


@dataclasses.dataclass(frozen=True)
class Layout:
    """What a writer knows of the export besides its parts.

    Attributes
    ----------
    reader : str
        The reader.
    imu_count : int or None
        Its IMU count (None for the readers that take none).
    source : str
        The log's path, as text.
    frame_length : int
        The bytes of one frame.
    has_time_stamps : bool
        Whether the reader's frames have time stamps.
    row_vectors : dict
        Output name -> whether MATLAB gives that output as one row (frames one after another
        along it) rather than one column per frame.
    tick_hz : float or None
        The stamps' ticks a second, when the frames' seconds are written too.
    """

    reader: str
    imu_count: Optional[int]
    source: str
    frame_length: int
    has_time_stamps: bool
    row_vectors: Dict[str, bool]
    tick_hz: Optional[float] = None


def outputs_of(ranged: Ranged) -> List[Tuple[str, npt.NDArray[Any]]]:
    """A piece's outputs by name, in output order, with its seconds after the time stamps when
    the export writes them: what the writers of whole outputs (HDF5, .npz, MAT) write."""
    part = ranged.part
    outputs = [(name, part[name]) for name in part.names]
    if ranged.seconds is not None:
        at = part.names.index("time_stamps") + 1
        outputs.insert(at, (_tables.SECONDS_COLUMN, ranged.seconds))
    return outputs


def table_columns(ranged: Ranged) -> Tuple[List[str], List[npt.NDArray[Any]]]:
    """The first columns of a piece's table rows (CSV, Parquet): its unwrapped stamps (or, for
    a reader without them, its frame numbers) and, when written, its seconds."""
    if ranged.ticks is not None:
        names = [_tables.TIME_INDEX_NAME]
        columns: List[npt.NDArray[Any]] = [ranged.ticks]
    else:
        first = ranged.first_frame
        assert first is not None  # a reader without stamps is read by frame numbers
        names = [_tables.FRAME_INDEX_NAME]
        columns = [np.arange(first, first + ranged.part.frames, dtype=np.int64)]
    if ranged.seconds is not None:
        names.append(_tables.SECONDS_COLUMN)
        columns.append(ranged.seconds)
    return names, columns


class Hdf5Writer:
    """One chunked dataset per output, in the Python shapes (one row per frame), under the
    output's name; attributes ``reader``, ``imu_count`` (for the array readers), ``source``,
    ``frames`` and ``marks`` on the file's root group. HDF5 stores rows first and MATLAB columns
    first, so MATLAB's ``h5read`` and Octave's ``load`` see each dataset transposed: one column
    per frame, as the MEX readers give most outputs (their long raw rows come as one column per
    frame)."""

    def __init__(self, path: str, layout: Layout, compress: bool) -> None:
        h5py = _optional.require("h5py", "HDF5 export")
        self.path = path
        self.layout = layout
        self.compress = compress
        with _hdf5_errors():
            self.file = h5py.File(path, "w")
            self.handle = int(self.file.id.get_vfd_handle())
        self.datasets: Dict[str, Any] = {}
        self.empty: Dict[str, Tuple[npt.DTypeLike, int]] = {}
        self.rows = 0
        self.chunk_bytes = 0  # of one chunk of every dataset
        self.reserved = 0
        self.taking = True  # whether the space is taken ahead

    def append(self, ranged: Ranged) -> None:
        outputs = outputs_of(ranged)
        with _hdf5_errors():
            if not self.datasets and not self.empty:
                # No chunk larger than the log could fill: a small log makes a small file.
                most = max(1, ranged.log_bytes // self.layout.frame_length)
                for name, array in outputs:
                    self._create(name, array, most)
            count = ranged.part.frames
            self._reserve(sum(array.nbytes for _, array in outputs))
            if count:
                for name, array in outputs:
                    if name in self.datasets:
                        dataset = self.datasets[name]
                        dataset.resize(self.rows + count, axis=0)
                        dataset[self.rows:] = array
        self.rows += count

    def _reserve(self, part_bytes: int) -> None:
        """Takes the disk space the file can need once a part of `part_bytes` of data is
        written: what HDF5 has allocated so far, the part's bytes uncompressed and a 64th more,
        a chunk of every dataset (held in HDF5's cache, allocated when written) and room for
        metadata."""
        allocated = int(self.file.id.get_filesize())  # HDF5's end of allocation, not the file's
        wanted = (allocated + part_bytes + part_bytes // 64 + self.chunk_bytes
                  + HDF5_SLACK_BYTES)
        if wanted <= self.reserved:
            return
        take = getattr(os, "posix_fallocate", None)  # not on macOS or Windows
        if take is not None and self.taking:
            try:
                take(self.handle, self.reserved, wanted - self.reserved)
            except OSError as error:
                if error.errno not in (errno.EOPNOTSUPP, errno.EINVAL, errno.ENOSYS):
                    raise
                self.taking = False  # a file system that cannot: HDF5 meets a full disk itself
        self.reserved = wanted

    def _create(self, name: str, array: npt.NDArray[Any], most_rows: int) -> None:
        tail = array.shape[1:]
        # HDF5 chunks have no side of length 0: an output of no values per frame (N = 0) is
        # written once, at the end, with the frame count.
        if tail and tail[0] == 0:
            self.empty[name] = (array.dtype, 0)
            return
        row_bytes = array.dtype.itemsize * (tail[0] if tail else 1)
        chunk_rows = max(1, min(CHUNK_BYTES // row_bytes, most_rows))
        options: Dict[str, Any] = {}
        if self.compress:
            options = {"compression": "gzip", "compression_opts": 4, "shuffle": True}
        self.chunk_bytes += chunk_rows * row_bytes
        self.datasets[name] = self.file.create_dataset(
            name, shape=(0,) + tail, maxshape=(None,) + tail, chunks=(chunk_rows,) + tail,
            dtype=array.dtype, **options)

    def finish(self, frames: int, marks: int) -> None:
        with _hdf5_errors():
            self._reserve(0)
            for name, (dtype, width) in self.empty.items():
                self.file.create_dataset(name, shape=(self.rows, width), dtype=dtype)
            attributes = self.file.attrs
            attributes["reader"] = self.layout.reader
            if self.layout.imu_count is not None:
                attributes["imu_count"] = np.int64(self.layout.imu_count)
            attributes["source"] = self.layout.source
            attributes["frames"] = np.int64(frames)
            attributes["marks"] = np.int64(marks)
            if self.layout.tick_hz is not None:
                attributes["tick_hz"] = np.float64(self.layout.tick_hz)

    def close(self) -> None:
        try:
            with _hdf5_errors():
                self.file.flush()
        except OSError:
            # A file that could not be written is not kept: emptied, it gives back the space
            # the data still in HDF5's caches needs, which HDF5 writes as it closes the file
            # (a close that fails leaves HDF5 to crash the process as it ends).
            os.ftruncate(self.handle, 0)
            try:
                with _hdf5_errors():
                    self.file.flush()
            except OSError:
                self._keep_open()
                raise
            self._close()
            raise
        self._close()
        if self.taking and self.reserved:
            # The space taken ahead and not filled goes: the file ends where HDF5 says it ends.
            with open(self.path, "r+b") as stream:
                end = _hdf5_end(stream.read(_SUPERBLOCK_BYTES))
                if end < os.fstat(stream.fileno()).st_size:
                    stream.truncate(end)

    def _close(self) -> None:
        try:
            with _hdf5_errors():
                self.file.close()
        except OSError:
            self._keep_open()
            raise

    def _keep_open(self) -> None:
        """Leaves a file HDF5 cannot write open, emptied, its objects never freed, not even as
        the interpreter ends: h5py crashes freeing them once a close has failed."""
        for thing in [self.file, *self.datasets.values()]:
            ctypes.pythonapi.Py_IncRef(ctypes.py_object(thing.id))
        _UNCLOSED.append((self.file, self.datasets))
        with contextlib.suppress(OSError):
            os.ftruncate(self.handle, 0)


def unclosed_files() -> bool:
    """Whether an HDF5 file HDF5 could not close was left open in this process."""
    return bool(_UNCLOSED)


# Where a superblock of each version keeps its base address and end-of-file address.
_SUPERBLOCK_ENDS = {0: (24, 40), 1: (28, 44), 2: (12, 28), 3: (12, 28)}
_SUPERBLOCK_BYTES = 48


def _hdf5_end(superblock: bytes) -> int:
    """The end of an HDF5 file (at offset 0) as its superblock tells it."""
    if superblock[:8] != b"\x89HDF\r\n\x1a\n" or superblock[8] not in _SUPERBLOCK_ENDS:
        raise OSError(errno.EIO, "HDF5 wrote a superblock it cannot read back")
    base_at, end_at = _SUPERBLOCK_ENDS[superblock[8]]
    base = int.from_bytes(superblock[base_at:base_at + 8], "little")
    return base + int.from_bytes(superblock[end_at:end_at + 8], "little")


@contextlib.contextmanager
def _hdf5_errors() -> Iterator[None]:
    """h5py's failures to write as the OSError of the system's error they report: h5py raises
    RuntimeError or an OSError without an errno, the system's one in the message."""
    try:
        yield
    except (OSError, RuntimeError) as error:
        if isinstance(error, OSError) and error.errno is not None:
            raise
        found = re.search(r"errno = (\d+)", str(error))
        code = int(found.group(1)) if found else errno.EIO
        raise OSError(code, os.strerror(code)) from error


class CsvWriter:
    """A header line, then one line per frame: the unwrapped time stamp (``record14_scan``: the
    frame's number) first, its seconds when asked for, then the value columns as ``to_pandas``
    names them (and ``raw{b}`` with raw records). Integers in decimal; float32 values with 9
    significant digits, which read back as the same float32 (NaN payloads are not kept:
    ``nan``); seconds as Python's repr writes them. The numbers are formatted by the core on
    threads (csv_text.h), a batch of rows at a time, into one buffer the file is written from.
    Written to `stream` when given (left open), else to the file at `path`."""

    def __init__(self, path: str, layout: Layout, compress: bool,
                 stream: Optional[BinaryIO] = None) -> None:
        # export refuses compress for CSV before anything is read or written.
        self.layout = layout
        self.owned = stream is None
        self.file: BinaryIO = open(path, "wb") if stream is None else stream
        self.started = False
        self.buffer = np.empty(0, dtype=np.uint8)

    def append(self, ranged: Ranged) -> None:
        part = ranged.part
        first_names, first_columns = table_columns(ranged)
        blocks = [_tables.as_block(part[part.names[0]])]
        if "raw" in part.names:
            blocks.append(part.raw)
        if not self.started:
            self._start(first_names, blocks)
        # Seconds as Python's repr writes a float: the shortest text that reads back as it.
        columns = [(column, name == _tables.SECONDS_COLUMN)
                   for name, column in zip(first_names, first_columns)]
        columns += [(block, False) for block in blocks]
        bound = _core.csv_row_bound(columns)
        batch = max(1, CSV_BATCH_BYTES // max(1, bound))
        count = part.frames
        if count and self.buffer.size < min(batch, count) * bound:
            self.buffer = np.empty(min(batch, count) * bound, dtype=np.uint8)
        for begin in range(0, count, batch):
            end = min(begin + batch, count)
            length = _core.format_csv(columns, begin, end, self.buffer)
            self.file.write(self.buffer[:length].data)

    def _start(self, first_names: List[str], blocks: List[npt.NDArray[Any]]) -> None:
        names = first_names + _tables.value_columns(self.layout.reader, blocks[0].shape[1])
        if len(blocks) > 1:
            names += _tables.extra_columns("raw", blocks[1].shape[1])
        self.file.write((",".join(names) + "\n").encode("ascii"))
        self.started = True

    def finish(self, frames: int, marks: int) -> None:
        if not self.owned:
            self.file.flush()

    def close(self) -> None:
        if self.owned:
            self.file.close()


class _Spool:
    """Each output's bytes, in its own file in a temporary folder, until the end."""

    def __init__(self, beside: str) -> None:
        folder = os.path.dirname(os.path.abspath(beside))
        self.folder = tempfile.TemporaryDirectory(prefix=".imu_log_export.", dir=folder)
        self.files: Dict[str, BinaryIO] = {}
        self.kinds: Dict[str, Tuple[np.dtype, Tuple[int, ...]]] = {}  # type: ignore[type-arg]
        self.rows = 0

    def append(self, ranged: Ranged) -> None:
        for name, array in outputs_of(ranged):
            if name not in self.files:
                path = os.path.join(self.folder.name, name)
                self.files[name] = open(path, "w+b")
                self.kinds[name] = (array.dtype, array.shape[1:])
            # A file's write, not tofile: a full disk is then an OSError with its errno.
            self.files[name].write(np.ascontiguousarray(array).reshape(-1).view(np.uint8).data)
        self.rows += ranged.part.frames

    def bytes_of(self, name: str) -> int:
        dtype, tail = self.kinds[name]
        return self.rows * dtype.itemsize * int(np.prod(tail, dtype=np.int64))

    def rewound(self, name: str) -> BinaryIO:
        stream = self.files[name]
        stream.flush()
        stream.seek(0)
        return stream

    def close(self) -> None:
        for stream in self.files.values():
            stream.close()
        self.folder.cleanup()


class NpzWriter:
    """A NumPy .npz: one ``.npy`` member per output under its name, as ``numpy.load`` reads
    it; deflated with compression, stored without (as ``numpy.savez``)."""

    def __init__(self, path: str, layout: Layout, compress: bool) -> None:
        self.path = path
        self.compress = compress
        self.spool = _Spool(path)

    def append(self, ranged: Ranged) -> None:
        self.spool.append(ranged)

    def finish(self, frames: int, marks: int) -> None:
        method = zipfile.ZIP_DEFLATED if self.compress else zipfile.ZIP_STORED
        with zipfile.ZipFile(self.path, "w", compression=method, allowZip64=True) as archive:
            for name, (dtype, tail) in self.spool.kinds.items():
                # numpy.lib.format has no annotations.
                descr = np.lib.format.dtype_to_descr(dtype)  # type: ignore[no-untyped-call]
                header = {"descr": descr, "fortran_order": False,
                          "shape": (self.spool.rows,) + tail}
                with archive.open(name + ".npy", "w", force_zip64=True) as member:
                    np.lib.format.write_array_header_1_0(  # type: ignore[no-untyped-call]
                        member, header)
                    shutil.copyfileobj(self.spool.rewound(name), member, _mat5.PIECE_BYTES)

    def close(self) -> None:
        self.spool.close()


class MatWriter:
    """A MAT-file of version 5: one variable per output under its name, in the MEX readers'
    shapes (one column per frame, and the rows those readers give as one row), so that
    ``load`` gives what the reader's call gives. Refused (ValueError, naming HDF5) as soon as
    an output reaches 2 GiB, which the format cannot hold."""

    def __init__(self, path: str, layout: Layout, compress: bool) -> None:
        self.path = path
        self.layout = layout
        self.compress = compress
        self.spool = _Spool(path)

    def append(self, ranged: Ranged) -> None:
        self.spool.append(ranged)
        for name in self.spool.kinds:
            data_bytes = self.spool.bytes_of(name)
            if _mat5.element_bytes(name, data_bytes) > _mat5.LARGEST_ELEMENT:
                raise ValueError(
                    f"{name} takes more than the 2 GiB a MAT-file of version 5 holds in one "
                    "variable: export to HDF5 (.h5) instead, which MATLAB reads with h5read, or "
                    "export a range of frames")

    def finish(self, frames: int, marks: int) -> None:
        with open(self.path, "wb") as stream:
            stream.write(_mat5.header())
            for name, (dtype, tail) in self.spool.kinds.items():
                width = int(np.prod(tail, dtype=np.int64))
                rows = self.spool.rows
                # Seconds take the shape of the time stamps beside them.
                along_row = self.layout.row_vectors.get(
                    "time_stamps" if name == _tables.SECONDS_COLUMN else name, False)
                shape = (1, rows * width) if along_row else (width, rows)
                _mat5.write_variable(stream, name, dtype, shape, self.spool.rewound(name),
                                     self.spool.bytes_of(name), self.compress)

    def close(self) -> None:
        self.spool.close()


class ParquetWriter:
    """A Parquet file through pyarrow: the columns of the CSV export (the unwrapped time stamp
    or the frame's number, the seconds when written, the values, the raw bytes), one row group
    per part; zstd with compression. The file's key-value metadata holds the reader, the IMU
    count (``imu_count``, for the array readers), the tick rate (``tick_hz``, when the seconds
    are written) and the source, as text."""

    def __init__(self, path: str, layout: Layout, compress: bool) -> None:
        self.pq = _optional.require("pyarrow.parquet", "Parquet export")
        self.path = path
        self.layout = layout
        # The codec names as pyarrow documents them for ParquetWriter.
        self.compression = "ZSTD" if compress else "NONE"
        self.schema: Any = None
        self.writer: Any = None

    def append(self, ranged: Ranged) -> None:
        part = ranged.part
        names, columns = table_columns(ranged)
        values = _tables.as_block(part[part.names[0]])
        blocks = [(part.names[0], values,
                   _tables.value_columns(self.layout.reader, values.shape[1]))]
        if "raw" in part.names:
            blocks.append(("raw", part.raw, _tables.extra_columns("raw", part.raw.shape[1])))
        if self.writer is None:
            table = _arrow.table(list(zip(names, columns)), blocks, as_lists=False,
                                 metadata=self._metadata(), purpose="Parquet export")
            self.schema = table.schema
            self.writer = self.pq.ParquetWriter(self.path, self.schema,
                                                compression=self.compression)
        else:
            table = _arrow.table(list(zip(names, columns)), blocks, as_lists=False,
                                 schema=self.schema, purpose="Parquet export")
        # A part is one row group, however long; a part without frames adds none.
        if table.num_rows:
            self.writer.write_table(table, row_group_size=table.num_rows)

    def _metadata(self) -> Dict[str, str]:
        metadata = {"reader": self.layout.reader}
        if self.layout.imu_count is not None:
            metadata["imu_count"] = str(self.layout.imu_count)
        if self.layout.tick_hz is not None:
            metadata["tick_hz"] = repr(self.layout.tick_hz)
        metadata["source"] = self.layout.source
        return metadata

    def finish(self, frames: int, marks: int) -> None:
        pass

    def close(self) -> None:
        if self.writer is not None:
            self.writer.close()


class Writer(Protocol):
    """What every writer does: made on the output's path, fed each part, finished, closed."""

    def __init__(self, path: str, layout: Layout, compress: bool) -> None: ...

    def append(self, ranged: Ranged) -> None: ...

    def finish(self, frames: int, marks: int) -> None: ...

    def close(self) -> None: ...


WRITERS: Dict[str, Type[Writer]] = {
    "hdf5": Hdf5Writer,
    "csv": CsvWriter,
    "npz": NpzWriter,
    "mat": MatWriter,
    "parquet": ParquetWriter,
}

# The modules each format needs, imported before the log is read.
NEEDS = {"hdf5": ("h5py", "HDF5 export"), "parquet": ("pyarrow.parquet", "Parquet export")}
