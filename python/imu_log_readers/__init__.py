"""Readers of binary logs from arrays of inertial sensors into numpy arrays.

The same readers as the MATLAB/Octave MEX functions, on the same compiled core, with the same
outputs bit for bit. A log is a sequence of fixed-length frames (a 0xAA header byte, big-endian
fields, a 16-bit additive checksum word at the end); a reader scans it once, skips damaged or
misaligned stretches by resynchronising on the next 0xAA byte, counts one mark for every
rejected candidate frame, and returns one array row per accepted frame, in file order.

Readers
-------
array_inertial_scan(path, imu_count)
    Frames of 12N + 10 bytes: ``inertial`` (K, 6N) int16, ``time_stamps`` (K,) uint32,
    ``raw`` (K, 12N + 4) uint8.
array_thermal_scan(path, imu_count)
    Frames of 2N + 10 bytes: ``temperatures`` (K, N) int16, ``time_stamps``, ``raw``
    (K, 2N + 4) uint8.
single_float_scan(path)
    Frames of 34 bytes: ``inertial`` (K, 6) float32, ``time_stamps``, ``raw`` (K, 28) uint8.
record14_scan(path)
    Frames of 62 bytes: ``records`` (K, 14) int32.

Each returns a ``Result``: the outputs as attributes (iterating gives them in order, as the
MATLAB call returns them) and ``marks``. The arrays own the memory the scan wrote into: nothing
is copied on return, and nothing is printed. N, the IMU count (0 to 255), is not recorded in the
log. The raw records are frame bytes 4 up to the checksum word, as stored.

Companions
----------
info(path, reader, imu_count=None, *, threads=None, tick_hz=None)
    Frames, marks, rejected runs, the cut tail and the first and last time stamps of a whole
    read, without keeping frames.
guess(path)
    The readers and IMU counts that fit a log, best first.
read(path, reader, imu_count=None, *, start=0, max_frames=None, max_bytes=None, raw=True,
headers=False, offsets=False, frames=None, time_stamps=None, index=None, stop=None, clock=None,
threads=None)
    A part of a log, with ``next`` and ``done``; parts joined equal the whole read. Or a range
    of frames (0-based, half-open) or of unwrapped time stamps (both ends included), exactly
    as selecting from the whole read. ``stop`` keeps only frames that start before it: one
    part of ``plan_parts``. ``clock`` (a part's ``next_clock``, a planned part's ``clock``) or
    ``index`` give the log's count at ``start``.
iter_parts(...), LogReader(...)
    Reading part after part, parts sized by frames or by bytes (64 MiB by default).
index(path, reader, imu_count=None, *, block_frames=None)
    The log's index (a LogIndex, saved to and loaded from a file the caller names), for fast
    range reads.
summary(path, reader=None, imu_count=None, *, frames=None, time_stamps=None, index=None,
tick_hz=None)
    Exact per-channel count, mean, variance, minimum and maximum, and the stamps' time, in one
    pass.
envelope(path, reader=None, imu_count=None, *, bins, frames=None, time_stamps=None, index=None,
threads=None)
    The exact envelope, per bin of frames: every channel's minimum and maximum, the frames, the
    first and last unwrapped stamps, the largest step and the bytes of damage, in one pass.
read_many(paths, reader, imu_count=None, *, threads=None, raw=True)
    Whole reads of many logs on threads; the scans run without the GIL.
map_logs(fn, paths, reader, imu_count=None, *, threads=None, raw=False)
    Reads many logs on threads, keeping only what ``fn(result)`` returns for each: at most one
    log per thread is held.
plan_parts(path, reader, imu_count=None, *, part_bytes=64 MiB, threads=None)
    A log cut into exact parts; ``read(..., start=part.start, stop=part.stop,
    clock=part.clock)`` reads one.
to_dask(paths, reader, imu_count=None, *, part_bytes=64 MiB, raw=False, threads=1)
    A Dask DataFrame of many logs, one partition per planned part, planned and read on the
    workers of the active cluster.
to_ray(paths, reader, imu_count=None, *, part_bytes=64 MiB, raw=False, threads=1)
    A Ray Dataset of many logs, one read task per planned part, planned and read by Ray's
    tasks; the index of ``to_dask`` as its first column. Needs ray (the ``ray`` extra).
usable_cpu_count()
    The CPUs this process may use: the default thread count.

A look at a log
---------------
describe(path, reader, imu_count=None, *, tick_hz=None, names=None, units=None, scale=None,
offset=None), description(path)
    Write, or read, a log's description beside it (``LOG.imu-log.json``): its reader, IMU count,
    tick rate, channel names, units, scale and offset. Every function above takes the reader
    and IMU count from it when none are given, before any guess, with a
    ``DescribedLayoutWarning``; ``Result.to_pandas(scaled=True)`` gives values in its units.
plot(path, reader=None, imu_count=None, *, frames=None, time_stamps=None, bins=2000,
spectrum=False, tick_hz=None, scaled=False, out=None, threads=None)
    A quick look as a matplotlib figure, from the exact envelope: per IMU the channels as
    min/max bands, the sampling, damage and gaps, the counts, spectra on request.
report(path, out, reader=None, imu_count=None, *, tick_hz=None, scaled=False,
budget_bytes=5000000, threads=None)
    One HTML file that works offline: the survey and zoomable charts over a pyramid of
    envelopes, down to single frames for windows, within the budget.

One clock
---------
Every accepted frame has one number (counting the whole read's frames from 0) and one unwrapped
time stamp (the whole read's stamps unwrapped from its first frame on, int64 ticks), whichever
path reads it: a whole read, parts one after another, a planned part, a range with or without
an index, ``to_pandas``, ``to_dask`` and ``export``. A ``Result`` or ``Part`` holds its
``first_frame`` and ``unwrapped_time_stamps``, and ``next_clock``, the count where it ends (a
``FrameClock``, opaque and picklable), for ``read(..., start=part.next,
clock=part.next_clock)``. A part read from a bare ``start`` past 0 has neither (None): nothing
in its bytes says how many frames came before. ``tick_hz=`` (the stamps' ticks a second) gives
times in seconds from the log's first frame: ``Part.seconds``, ``to_pandas(tick_hz=)``,
``duration_seconds`` of ``info`` and ``summary``, the ``seconds`` column of ``export``.

Threads
-------
Every reader and companion scans one log on ``threads`` threads (default None: every CPU the
process may use, from its affinity mask and container quota). The log is cut into chunks that
are scanned on their own and stitched where each meets the scan from the start, so any thread
count gives the same outputs, marks and ``next`` bit for bit; ``threads=1`` is one scan.
unwrap_time_stamps(time_stamps)
    uint32 time stamps as float64 that do not wrap.

Tables and files
----------------
Result.to_pandas(*, names=None, raw=False, headers=False, offsets=False, tick_hz=None)
    A DataFrame over the outputs' memory: one row per frame, the whole read's unwrapped time
    stamps (int64) as its index (record14_scan: its frame numbers; with tick_hz, a
    TimedeltaIndex from the log's first frame), the values as columns ``imu{i}_{j}``
    (array_inertial_scan), ``imu{i}`` (array_thermal_scan) or ``value{j}``. Needs pandas (the
    ``pandas`` extra).
Result.to_arrow(*, values="columns", names=None, raw=False, headers=False, offsets=False,
tick_hz=None)
    A pyarrow Table of the same columns, the index first as a column: the stamps over their
    own memory, and with ``values="list"`` each output as one fixed-size-list column over its
    own memory. Needs pyarrow (the ``parquet`` extra).
export(path, out, reader=None, imu_count=None, *, format=None, frames=None, time_stamps=None,
raw=False, compress=False, part_frames=None, progress=None, tick_hz=None)
    Writes a log, or a range of its frames, to HDF5, CSV, .npz, MAT (version 5) or Parquet, in
    parts of bounded memory.

The command line ``imu-log`` (also ``python -m imu_log_readers``) has ``info``, ``guess``,
``summary``, ``export``, ``describe``, ``plot`` and ``report``; ``imu-log COMMAND --help`` tells each one's options.

Warnings
--------
``info``, ``index``, ``summary`` and the plain readers (``array_inertial_scan`` ...) warn with
``ImplausibleLayoutWarning`` (a ``UserWarning``) when less than half of a log's bytes lie in
accepted frames: the reader or IMU count is most likely wrong. ``Summary.first_time_stamp`` and
``last_time_stamp``, and ``PlannedPart``'s, are deprecated names of their ``first_unwrapped``
and ``last_unwrapped`` (a ``DeprecationWarning``); ``info``'s are the raw stamps.

Errors
------
A log that cannot be opened raises ``FileNotFoundError``, ``IsADirectoryError`` or
``PermissionError``; a read that fails part way raises ``OSError`` (``errno``, ``filename``);
outputs that do not fit raise ``MemoryError``; wrong arguments raise ``TypeError`` or
``ValueError``. Paths may be ``str``, ``bytes`` or ``os.PathLike``.
"""

from ._reading import (
    LogReader,
    array_inertial_scan,
    array_thermal_scan,
    iter_parts,
    map_logs,
    read,
    read_many,
    record14_scan,
    single_float_scan,
)
from ._index import LogIndex, index
from ._layout import ImplausibleLayoutWarning
from ._results import Guess, Info, Part, Result
from ._summary import Summary, summary
from ._envelope import Envelope, envelope
from ._survey import guess, info
from ._plan import PlannedPart, plan_parts
from ._dask import to_dask
from ._ray import to_ray
from ._core import FrameClock, usable_cpu_count
from ._time_stamps import unwrap_time_stamps
from ._arguments import READER_NAMES
from ._export import FORMAT_NAMES, Exported, GuessedLayoutWarning, export
from ._description import DescribedLayoutWarning, Description, describe, description
from ._plot import plot
from ._report import Reported, report

__all__ = [
    "DescribedLayoutWarning",
    "Description",
    "FORMAT_NAMES",
    "READER_NAMES",
    "Envelope",
    "Reported",
    "Exported",
    "FrameClock",
    "Guess",
    "GuessedLayoutWarning",
    "ImplausibleLayoutWarning",
    "Info",
    "LogIndex",
    "LogReader",
    "Part",
    "PlannedPart",
    "Result",
    "array_inertial_scan",
    "array_thermal_scan",
    "describe",
    "description",
    "envelope",
    "export",
    "guess",
    "index",
    "info",
    "iter_parts",
    "map_logs",
    "plan_parts",
    "plot",
    "read",
    "read_many",
    "report",
    "record14_scan",
    "single_float_scan",
    "summary",
    "Summary",
    "to_dask",
    "to_ray",
    "unwrap_time_stamps",
    "usable_cpu_count",
]

from importlib import metadata as _metadata

try:
    __version__: str = _metadata.version("imu_log_readers")
except _metadata.PackageNotFoundError:  # imported from a source tree that was never installed
    __version__ = "unknown"
