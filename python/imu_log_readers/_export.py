"""Exporting a log, or a range of it, to a file that other tools read."""

import contextlib
import dataclasses
import errno
import functools
import os
import warnings
from typing import Any, BinaryIO, Callable, Iterator, Optional, Tuple, Union, cast

from . import _arguments as args
from . import _description
from . import _core, _optional, _writers
from ._arguments import PathArg
from ._ranges import Ranged, frame_bounds, ranged_parts, time_bounds
from ._results import Guess, tick_rate_argument
from ._survey import guess

# The formats, and the suffixes that name them.
FORMAT_NAMES = ("hdf5", "csv", "npz", "mat", "parquet")
SUFFIXES = {".h5": "hdf5", ".hdf5": "hdf5", ".hdf": "hdf5", ".csv": "csv", ".npz": "npz",
            ".mat": "mat", ".parquet": "parquet", ".pq": "parquet"}

# Log bytes read per part: the part's outputs take about as much, whatever the log's size. At
# 16 MiB a part's read is far shorter than writing it out, so larger parts buy no speed, only
# memory (a 2 GiB log's HDF5 export peaked at 129 MiB resident, 321 MiB with 64 MiB parts).
PART_BYTES = 16 << 20
# Threads each part is read on. One thread scans a 16 MiB part in about 7 ms, a few times less
# than writing its outputs takes; a part's read on every CPU saves a few of those ms on an idle
# machine, and on a busy one waits for its slowest thread: a 1 GB log's parts took 0.44 s on
# one thread and 3.5 s on 15 under a load of 30, against 0.64 s of writing them to HDF5.
READ_THREADS = 1


class GuessedLayoutWarning(UserWarning):
    """The reader or IMU count was not given: the log is read as its best guess says."""


@dataclasses.dataclass(frozen=True)
class Exported:
    """What ``export`` wrote.

    Attributes
    ----------
    source : str
        The log.
    out : str
        The file written.
    format : str
        ``"hdf5"``, ``"csv"``, ``"npz"``, ``"mat"`` or ``"parquet"``.
    reader : str
        The reader the log was read with.
    imu_count : int or None
        Its IMU count (None for the readers that take none).
    frames : int
        Frames written.
    marks : int
        Rejected candidates: the whole read's, or for a range those between its first and last
        frame, as ``read`` counts them (for a range of time stamps, those of its selection).
    """

    source: str
    out: str
    format: str
    reader: str
    imu_count: Optional[int]
    frames: int
    marks: int


def format_for(out: str, format: Optional[str]) -> str:
    """The format to write: `format`, or the one `out`'s suffix names.

    Parameters
    ----------
    out : str
        The output's path.
    format : str or None
        One of FORMAT_NAMES, or None.

    Returns
    -------
    str
        The format.

    Raises
    ------
    ValueError
        For an unknown format, or a suffix that names none.
    """
    if format is not None:
        if format not in FORMAT_NAMES:
            raise ValueError(f"unknown format {format!r}; the formats are "
                             f"{', '.join(FORMAT_NAMES)}")
        return format
    suffix = os.path.splitext(out)[1].lower()
    if suffix not in SUFFIXES:
        raise ValueError(f"cannot tell the format from {out!r}: name it with format= (one of "
                         f"{', '.join(FORMAT_NAMES)}) or use a suffix "
                         f"({', '.join(sorted(SUFFIXES))})")
    return SUFFIXES[suffix]


def check_layout(reader: object, imu_count: object) -> None:
    """Raises what a wrong reader or IMU count raises, either of them left to the guess.

    Parameters
    ----------
    reader : str or None
        The reader, or None.
    imu_count : int or None
        The IMU count, or None.

    Raises
    ------
    TypeError, ValueError
        As ``read`` raises them for a reader or count given.
    """
    if reader is not None:
        entry = args.reader_entry(reader)
        if imu_count is not None or not entry["takes_imu_count"]:
            args.imu_count_for(entry, imu_count)
    elif imu_count is not None:
        args.imu_count_for(args.reader_entry("array_inertial_scan"), imu_count)


def check_compress(kind: str, compress: bool) -> None:
    """Raises ValueError when `compress` is asked of a format that is written uncompressed."""
    if compress and kind == "csv":
        raise ValueError("CSV is written uncompressed: compress it afterwards, or export to "
                         "HDF5, .npz, MAT or Parquet with compression")


def require_writer(kind: str) -> None:
    """Raises ImportError, naming the extra that installs it, when the module that writes the
    format `kind` is missing."""
    if kind in _writers.NEEDS:
        _optional.require(*_writers.NEEDS[kind])


def resolve_layout(path: PathArg, reader: Optional[str], imu_count: Optional[int], *,
                   advice: str = "name the reader and IMU count"
                   ) -> Tuple[str, Optional[int], Optional[Guess]]:
    """The reader and IMU count to read a log with: as given, or the best guess for the rest.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    reader : str or None
        The reader; None for the best guess's.
    imu_count : int or None
        The IMU count; None for the best guess's (when the reader takes one).
    advice : str, optional
        What the error of a log nothing fits tells the caller to do.

    Returns
    -------
    tuple
        (reader, imu_count, the guess taken, or None when nothing was guessed).

    Raises
    ------
    ValueError
        When nothing fits the log (with what was given).
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError
        As ``guess`` raises them.
    """
    reader, imu_count, _ = _description.layout(path, reader, imu_count)
    if reader is not None:
        entry = args.reader_entry(reader)
        if not entry["takes_imu_count"] or imu_count is not None:
            return entry["name"], imu_count, None
    found = [g for g in guess(path)
             if (reader is None or g.reader == reader)
             and (imu_count is None or g.imu_count == imu_count)]
    if not found:
        given = " and ".join(
            what for what in (f"reader {reader}" if reader else "",
                              f"{imu_count} IMUs" if imu_count is not None else "") if what)
        raise ValueError(f"no reader fits {os.fsdecode(path)}"
                         + (f" with {given}" if given else "") + f": {advice}")
    best = found[0]
    return best.reader, best.imu_count, best


def describe_guess(path: PathArg, taken: Guess) -> str:
    """How the log is read when guessed, for a warning or a line on stderr.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    taken : Guess
        The guess taken.

    Returns
    -------
    str
        For example ``"reading log.bin as array_inertial_scan with 4 IMUs, the best guess
        (100% of its first bytes in frames)"``.
    """
    count = "" if taken.imu_count is None else f" with {taken.imu_count} IMUs"
    return (f"reading {os.fsdecode(path)} as {taken.reader}{count}, the best guess "
            f"({taken.fraction:.0%} of its first bytes in frames)")


def export(path: PathArg, out: Union[PathArg, BinaryIO], reader: Optional[str] = None,
           imu_count: Optional[int] = None, *, format: Optional[str] = None,
           frames: Any = None, time_stamps: Any = None,
           raw: bool = False, compress: bool = False, part_frames: Optional[int] = None,
           progress: Optional[Callable[[int, int], None]] = None,
           tick_hz: Optional[float] = None, scaled: Any = False) -> Exported:
    """Writes a log's outputs, or those of a range of its frames, to a file other tools read.

    The log is read in parts and each part written before the next is read, so an export
    takes about the memory of two parts (16 MiB of log each by default), whatever the log's
    size; a range of frames is read through the log's index (built for the call, as ``read``
    builds one) in parts of as many frames, and a range of time stamps in windows of as many
    frames over the index blocks whose stamps meet it. The file appears only once it is whole: it is
    written under a temporary name beside `out` and renamed at the end. A failed export (a full
    disk too: an OSError naming `out`) leaves nothing and `out` as it was; a killed one leaves
    `out` as it was and its temporary file ``.NAME.PID.N.part``, which no later export takes or
    trips over (delete it at leisure). Time stamps are written as the whole read's unwrapped
    ones, and frame numbers as the whole read's, however the log is read.

    Formats (from `out`'s suffix unless `format` names one):

    - ``"hdf5"`` (``.h5``, ``.hdf5``; needs h5py, the ``hdf5`` extra): one chunked dataset per
      output under its name (``inertial``, ``time_stamps``, ``raw``; ...) in the Python shapes,
      one row per frame; root attributes ``reader``, ``imu_count`` (array readers),
      ``source``, ``frames`` and ``marks``. MATLAB's ``h5read`` and Octave's ``load`` give the
      datasets in the MEX readers' shapes (one column per frame), except the raw records of
      ``array_thermal_scan`` and ``single_float_scan``, which those readers give as one long
      row: they come as one column per frame, the same bytes in the same order. Octave's
      ``load`` gives float32 datasets as double.
    - ``"csv"``: a header line, then per frame the unwrapped time stamp (int64 ticks, column
      ``time_stamp``; for ``record14_scan`` the frame's number, ``frame``) and the values,
      named as ``Result.to_pandas`` names them (``raw{b}`` too with `raw`).
    - ``"npz"``: the outputs under their names, as ``numpy.load`` reads them.
    - ``"mat"`` (version 5, written by this package): the outputs under their names in the MEX
      readers' shapes, so that MATLAB's or Octave's ``load`` gives what a reader call gives;
      an output of 2 GiB or more raises ValueError (use HDF5).
    - ``"parquet"`` (needs pyarrow, the ``parquet`` extra): the CSV's columns, as
      ``Result.to_arrow`` gives them, one row group per part; the file's key-value metadata
      holds ``reader``, ``imu_count`` (array readers), ``tick_hz`` (with `tick_hz`) and
      ``source``.

    With `tick_hz`, the frames' times in seconds from the log's first frame are written too,
    float64: the column ``seconds`` after ``time_stamp`` in CSV and Parquet, and an output
    ``seconds`` beside ``time_stamps`` (its shape) in HDF5, .npz and MAT (HDF5 also records
    ``tick_hz`` as a root attribute).

    .npz and MAT spool each output to a temporary file beside `out` first, so they take the
    outputs' disk space twice for a while, and memory for a piece of 1 MiB at a time.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    out : str, bytes, os.PathLike or binary file
        The file to write (replaced if it exists); or, for CSV (`format` None or ``"csv"``),
        a file open for writing bytes, such as ``sys.stdout.buffer``, written as the parts
        come and left open (a failed export may have written some of it).
    reader : str, optional
        The reader; None for the best of ``guess(path)`` (with a ``GuessedLayoutWarning``).
    imu_count : int, optional
        For the array readers; None for the best guess's (with a warning).
    format : str, optional
        ``"hdf5"``, ``"csv"``, ``"npz"``, ``"mat"`` or ``"parquet"``; None: from the suffix.
    frames : tuple or slice, optional
        As ``read`` takes it: (start, stop) or a slice (step None or 1), only the frames
        numbered start to stop - 1, counted over the log's accepted frames from 0, as a slice
        of the whole read; either end None for open. Ends may not be negative.
    time_stamps : tuple, optional
        As ``read`` takes it: (first, last), only the frames whose unwrapped time stamp (the
        int64 ticks of the whole read, as in ``to_pandas``) lies from first to last, both
        kept; either None (or an infinity) for open. Ends may be any numbers: decimal ones keep
        the whole ticks between them. Stamps may step back: every frame inside is kept,
        wherever it stands. Not for ``record14_scan``. With `frames` too, a frame must lie in
        both.
    raw : bool, optional
        Write the raw records too (default False).
    compress : bool, optional
        HDF5: gzip (level 4, with shuffle); .npz: deflate; MAT: compressed variables (as
        MATLAB's -v7); Parquet: zstd. CSV refuses it. Default False.
    part_frames : int, optional
        Frames read and written at a time (default: as many as 16 MiB of log holds).
    progress : callable, optional
        Called after each part with (bytes of the log read so far, the log's bytes).
    tick_hz : float, optional
        The time stamps' ticks a second: write the frames' times in seconds too. Not for
        ``record14_scan``.
    scaled : bool or Description, optional
        True: write the values in the units of the log's description (float64,
        ``raw * scale + offset``; ``describe``), or of the ``Description`` given. Default
        False: the values as read.

    Returns
    -------
    Exported
        source, out, format, reader, imu_count, frames written, marks met.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError, MemoryError
        As for ``read``; an OSError whose ``filename`` is `out` when the output cannot be
        written.
    ImportError
        When the format's module is missing (the message names the extra).
    TypeError, ValueError
        For wrong arguments, nothing that fits the log when guessing, an output too large for
        MAT.

    Examples
    --------
    >>> export("log.bin", "log.h5", "array_inertial_scan", 4)           # doctest: +SKIP
    >>> export("log.bin", "start.csv", frames=slice(0, 1000))           # doctest: +SKIP
    """
    args.encode_path(path)
    stream = cast(BinaryIO, out) if _is_stream(out) else None
    if stream is not None:
        target = str(getattr(stream, "name", "<stream>"))
        kind = _stream_format(format)
    else:
        target = os.fsdecode(args.encode_path(out))
        kind = format_for(target, format)
    raw = args.flag_argument("raw", raw)
    compress = args.flag_argument("compress", compress)
    check_compress(kind, compress)
    frame_ends, stamp_ends = frame_bounds(frames), time_bounds(time_stamps)
    if part_frames is not None:
        part_frames = args.whole_argument("part_frames", part_frames, 1, clamp=True)
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be callable, not {type(progress).__name__}")
    hz = None if tick_hz is None else tick_rate_argument(tick_hz)
    check_layout(reader, imu_count)
    require_writer(kind)
    reader, imu_count, taken = resolve_layout(path, reader, imu_count)
    described = _description.scaled_description(
        path, scaled, reader, _description.channel_count(reader, imu_count))
    if taken is not None:
        warnings.warn(GuessedLayoutWarning(describe_guess(path, taken)), stacklevel=2)
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    if time_stamps is not None and not entry["has_time_stamps"]:
        raise ValueError(f"{reader}'s frames have no time stamps: choose them with frames=")
    if hz is not None and not entry["has_time_stamps"]:
        raise ValueError(f"{reader}'s frames have no time stamps to count seconds from: "
                         "export without tick_hz")
    frame_length = _core.frame_length(reader, count)
    if part_frames is None:
        part_frames = max(1, PART_BYTES // frame_length)
    layout = _writers.Layout(
        reader=reader, imu_count=imu_count, source=os.fsdecode(path), frame_length=frame_length,
        has_time_stamps=entry["has_time_stamps"],
        row_vectors=dict(zip(entry["output_names"], entry["row_vectors"])), tick_hz=hz)
    reading = functools.partial(ranged_parts, path, reader, imu_count, frames=frame_ends,
                                time_stamps=stamp_ends, raw=raw, max_frames=part_frames,
                                tick_hz=hz, threads=READ_THREADS)

    def parts() -> Iterator[Ranged]:
        # The parts as read, their values in units where the description is asked for.
        for ranged in reading():
            if described is not None:
                values = ranged.part.names[0]
                setattr(ranged.part, values, described.scaled(ranged.part[values]))
            yield ranged

    writer: _writers.Writer
    if stream is not None:
        writer = _writers.CsvWriter(target, layout, compress, stream=stream)
        frames_written, marks = _write_parts(writer, parts(), target, progress)
    else:
        temporary = _temporary_beside(target)
        done = False
        try:
            with _writing(target):
                writer = _writers.WRITERS[kind](temporary, layout, compress)
            frames_written, marks = _write_parts(writer, parts(), target, progress)
            with _writing(target):
                os.replace(temporary, target)
            done = True
        finally:
            if not done:
                with contextlib.suppress(OSError):
                    os.remove(temporary)
    return Exported(source=os.fsdecode(path), out=target, format=kind, reader=reader,
                    imu_count=imu_count, frames=frames_written, marks=marks)


def _write_parts(writer: _writers.Writer, parts: Iterator[Ranged], target: str,
                 progress: Optional[Callable[[int, int], None]]) -> Tuple[int, int]:
    """Feeds `parts` to `writer`, finishes and closes it; (frames, marks) written."""
    written = frames_written = marks = 0
    try:
        for ranged in parts:
            with _writing(target):
                writer.append(ranged)
            frames_written += ranged.part.frames
            marks += ranged.part.marks
            written = ranged.log_bytes if ranged.part.done else min(ranged.part.next,
                                                                    ranged.log_bytes)
            if progress is not None:
                progress(written, ranged.log_bytes)
        with _writing(target):
            writer.finish(frames_written, marks)
    finally:
        with _writing(target):
            writer.close()
    return frames_written, marks


def _is_stream(out: object) -> bool:
    """Whether `out` is an open file to write to rather than a path."""
    return hasattr(out, "write") and not isinstance(out, (str, bytes, os.PathLike))


def _stream_format(format: Optional[str]) -> str:
    """The format written to a stream: CSV, the one format written in one pass from the start."""
    if format not in (None, "csv"):
        raise ValueError(f"only CSV is written to a stream, not {format}: write "
                         f"{format} to a file")
    return "csv"


def _temporary_beside(target: str) -> str:
    """A new, empty file beside `target`, under a name of its own, for the output to be
    written into; made with the permissions a file made in its place would have."""
    folder, name = os.path.split(target)
    for attempt in range(100):
        candidate = os.path.join(folder, f".{name}.{os.getpid()}.{attempt}.part")
        try:
            with _writing(target):
                with open(candidate, "xb"):
                    return candidate
        except FileExistsError:
            continue
    raise OSError(errno.EEXIST, "no free temporary name beside it", target)


@contextlib.contextmanager
def _writing(target: str) -> Iterator[None]:
    """Raises any OSError of writing the output as one about `target`, what the caller named."""
    try:
        yield
    except OSError as error:
        if isinstance(error, FileExistsError) or error.filename == target:
            raise
        raise OSError(error.errno, error.strerror or str(error), target) from error
