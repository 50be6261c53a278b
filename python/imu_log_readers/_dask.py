"""A Dask DataFrame over planned parts of many logs, built on a cluster's workers."""

import functools
import os
from typing import Any, Iterable, List, Optional, Sequence, Tuple

import numpy as np

from . import _arguments as args
from . import _description
from . import _core
from . import _plan
from . import _tables
from ._arguments import PathArg
from ._core import FrameClock
from ._reading import read

# (output name, column names, dtype) of each output that becomes columns.
Columns = List[Tuple[str, List[str], "np.dtype[Any]"]]


def _columns(name: str, imu_count: int, raw: bool) -> Columns:
    """The DataFrame's columns: the values output and, when asked, the raw records, named as
    ``to_pandas`` names them.

    Parameters
    ----------
    name : str
        The reader's name.
    imu_count : int
        As the core takes it.
    raw : bool
        Whether the raw records are columns too.

    Returns
    -------
    list of tuple
        (output name, column names, dtype) per output kept, in output order.
    """
    kept: Columns = []
    for output, dtype, per_frame in _core.part_columns(name, imu_count, raw):
        if output == "time_stamps":
            continue
        names = (_tables.extra_columns("raw", per_frame) if output == "raw"
                 else _tables.value_columns(name, per_frame))
        kept.append((output, names, np.dtype(dtype)))
    return kept


def _meta(columns: Columns, index_name: str) -> Any:
    """An empty DataFrame of the columns' names and dtypes, and the index's.

    Returns
    -------
    pandas.DataFrame
        No rows.
    """
    import pandas as pd

    data = {c: np.empty(0, dtype) for _, names, dtype in columns for c in names}
    return pd.DataFrame(data, index=pd.Index(np.empty(0, np.int64), name=index_name))


def _part_frame(part: Tuple[Any, int, Optional[int], FrameClock, int], *, name: str,
                imu_count: int, raw: bool, threads: Optional[int], columns: Columns) -> Any:
    """The DataFrame of one planned part: runs on a worker, which opens the log itself.

    Parameters
    ----------
    part : tuple
        (path, start, stop, clock, frames before the log): the part, the log's count at its
        start, and for the frame numbers of ``record14_scan`` the frames of the logs before
        this one. Values every scheduler passes as they are (the clock pickles).
    name, imu_count, raw, threads
        As ``read`` takes them.
    columns : list
        As ``_columns`` gives them.

    Returns
    -------
    pandas.DataFrame
        One row per frame, the values output row for row, indexed as ``to_pandas`` indexes
        the part.
    """
    import pandas as pd

    path, start, stop, clock, shift = part
    got = read(path, name, imu_count if _takes_count(name) else None, start=start, stop=stop,
               clock=clock, raw=raw, threads=threads)
    data = {}
    for output, names, _ in columns:
        values = getattr(got, output)
        for j, c in enumerate(names):
            data[c] = values[:, j]
    ticks = got.unwrapped_time_stamps
    if ticks is not None:
        index = pd.Index(ticks, name=_tables.TIME_INDEX_NAME)
    else:
        first = got.first_frame
        assert first is not None  # a planned part is read on the plan's clock
        index = pd.Index(np.arange(shift + first, shift + first + got.frames, dtype=np.int64),
                         name=_tables.FRAME_INDEX_NAME)
    return pd.DataFrame(data, index=index)


def _takes_count(name: str) -> bool:
    """Whether the reader takes an IMU count."""
    return bool(args.READERS[name]["takes_imu_count"])


def to_dask(paths: Iterable[PathArg], reader: Optional[str] = None,
            imu_count: Optional[int] = None, *, part_bytes: int = _plan.DEFAULT_PART_BYTES,
            raw: bool = False, threads: Optional[int] = 1) -> Any:
    """A Dask DataFrame of many logs: one partition per planned part, read on the workers.

    The plan is made where the data is: one task per log measures it, one task per range of
    about `part_bytes` bytes scans it and sends back a small record, and the calling process
    stitches the records into exact parts on the log's clock (``plan_parts``); each partition
    then reads its part on a worker. Nothing but paths, records, clocks and the finished
    DataFrame's pieces ever passes through the calling process. The workers open the paths;
    the calling process opens a log only to scan again a range whose scan never met the
    reader's (a log of two chains of frames that never cross), so on a cluster without the
    logs there, such a log fails to plan (an OSError).

    Parameters
    ----------
    paths : iterable of str, bytes or os.PathLike
        The logs, in order; the same paths must open on every worker.
    reader : str
        The reader's name.
    imu_count : int, optional
        For the array readers.
    part_bytes : int, optional
        About this many bytes per partition (default 64 MiB).
    raw : bool, optional
        Add the raw records as uint8 columns ``raw0`` ... (default False).
    threads : int, optional
        Threads each partition's read takes (default 1: the cluster's workers are the
        parallelism); None for every CPU a worker may use.

    Returns
    -------
    dask.dataframe.DataFrame
        The columns of ``to_pandas``: the reader's value output in frame order (``imu0_0`` ...
        for array_inertial_scan, ``imu0`` ... for array_thermal_scan, ``value0`` ... for the
        others), row for row, so that a partition's ``to_numpy()`` is the values of its part.
        The index is that of ``to_pandas`` of each log's whole read: its unwrapped time stamps
        as int64 ticks (``time_stamp``), or for record14_scan the frame numbers, counted on
        over the logs in their order (``frame``: the first log's from 0, the next one's from
        the first one's frame count, and so on). Parts without frames are left out. The
        divisions, from the plan's unwrapped stamps (or frame numbers), are known when the
        index rises through every partition and from each partition to the next.

    Raises
    ------
    FileNotFoundError, OSError, MemoryError
        As for ``read``, from the worker that met them.
    TypeError, ValueError
        For wrong arguments.

    Examples
    --------
    >>> from distributed import Client                                   # doctest: +SKIP
    >>> client = Client("tcp://scheduler:8786")                          # doctest: +SKIP
    >>> df = to_dask(paths, "array_inertial_scan", 4, part_bytes=2**28)  # doctest: +SKIP
    >>> df.mean().compute()                                              # doctest: +SKIP
    """
    import dask
    import dask.dataframe as dd

    delayed: Any = getattr(dask, "delayed")
    compute: Any = getattr(dask, "compute")
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be an iterable of paths, not one path")
    paths = list(paths)
    if paths:
        # Many logs are read alike: as the first one's description says, when it has one.
        reader, imu_count, _ = _description.layout(paths[0], reader, imu_count)
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    part_bytes = _plan.part_bytes_argument(part_bytes)
    raw = args.flag_argument("raw", raw)
    if threads is not None:
        args.threads_argument(threads)
    for path in paths:
        args.encode_path(path)
    name = entry["name"]
    record = delayed(_plan.range_record, pure=False)
    sizes = compute(*[delayed(_plan.log_size, pure=False)(p) for p in paths])
    ranges = [_plan.cuts(size, part_bytes) for size in sizes]
    records = compute(*[record(p, name, count, cut, stop)
                        for p, rs in zip(paths, ranges) for cut, stop in rs])
    specs: List[Tuple[Any, int, Optional[int], FrameClock, int]] = []
    parts: List[_plan.PlannedPart] = []
    at = 0
    frames_before = 0  # the frames of the logs before, for record14_scan's frame numbers
    for path, rs in zip(paths, ranges):
        planned = _plan.stitch(path, name, count, records[at:at + len(rs)])
        at += len(rs)
        for p in planned:
            if p.frames > 0:
                parts.append(p)
                specs.append((os.fspath(p.path), p.start, p.stop, p.clock, frames_before))
        frames_before += sum(p.frames for p in planned)
    stamps = entry["has_time_stamps"]
    columns = _columns(name, count, raw)
    meta = _meta(columns, _tables.TIME_INDEX_NAME if stamps else _tables.FRAME_INDEX_NAME)
    dataframes: Any = dd
    if not parts:
        return dataframes.from_pandas(meta, npartitions=1)
    divisions = _divisions(parts, stamps, [shift + p.first_frame
                                           for p, (_, _, _, _, shift) in zip(parts, specs)])
    # One plain tuple per partition, and the fixed arguments with the function.
    read_part = functools.partial(_part_frame, name=name, imu_count=count, raw=raw,
                                  threads=threads, columns=columns)
    return dataframes.from_map(read_part, specs, meta=meta, divisions=divisions,
                               label="imu-log-part", enforce_metadata=False)


def _divisions(parts: Sequence[_plan.PlannedPart], stamps: bool,
               numbers: Sequence[int]) -> Optional[Tuple[int, ...]]:
    """The partitions' divisions when the index rises through and between them, else None.

    Parameters
    ----------
    parts : list of PlannedPart
        The parts with frames, in order.
    stamps : bool
        Whether the index is the time stamps (else frame numbers, which always rise).
    numbers : list
        Each part's first frame number over all the logs.

    Returns
    -------
    tuple or None
        The first index value of each partition and the last of the last one, from the plan's
        unwrapped stamps or frame numbers.
    """
    if not stamps:
        return tuple(numbers) + (numbers[-1] + parts[-1].frames - 1,)
    firsts: List[int] = []
    for i, part in enumerate(parts):
        first, final = part.first_unwrapped, part.last_unwrapped
        if not part.nondecreasing or first is None or final is None:
            return None
        following = parts[i + 1].first_unwrapped if i + 1 < len(parts) else None
        if i + 1 < len(parts) and (following is None or not following > final):
            return None
        firsts.append(first)
    end = parts[-1].last_unwrapped
    assert end is not None
    return tuple(firsts) + (end,)
