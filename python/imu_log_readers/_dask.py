"""A Dask DataFrame over planned parts of many logs, built on a cluster's workers."""

import functools
import os

import numpy as np

from . import _arguments as args
from . import _core
from . import _plan
from ._reading import read


def _columns(name, imu_count, raw):
    """The DataFrame's columns: the values output and, when asked, the raw records.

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
    kept = []
    for output, dtype, per_frame in _core.part_columns(name, imu_count, raw):
        if output == "time_stamps":
            continue
        kept.append((output, [f"{output}_{j}" for j in range(per_frame)], np.dtype(dtype)))
    return kept


def _meta(columns, index_name, index_dtype):
    """An empty DataFrame of the columns' names and dtypes, and the index's.

    Returns
    -------
    pandas.DataFrame
        No rows.
    """
    import pandas as pd

    data = {c: np.empty(0, dtype) for _, names, dtype in columns for c in names}
    return pd.DataFrame(data, index=pd.Index(np.empty(0, index_dtype), name=index_name))


def _part_frame(part, *, name, imu_count, raw, threads, columns):
    """The DataFrame of one planned part: runs on a worker, which opens the log itself.

    Parameters
    ----------
    part : tuple
        (path, start, stop, base): the part, and the index of its first frame (its unwrapped
        time stamp, or its frame number). Plain values, which every scheduler passes as they
        are.
    name, imu_count, raw, threads
        As ``read`` takes them.
    columns : list
        As ``_columns`` gives them.

    Returns
    -------
    pandas.DataFrame
        One row per frame, the values output row for row.
    """
    import pandas as pd

    path, start, stop, base = part
    got = read(path, name, imu_count if _takes_count(name) else None, start=start, stop=stop,
               raw=raw, threads=threads)
    data = {}
    for output, names, _ in columns:
        values = getattr(got, output)
        for j, c in enumerate(names):
            data[c] = values[:, j]
    frames = got.frames
    if _has_stamps(name):
        steps = np.diff(got.time_stamps).view(np.int32)
        index = np.empty(frames, dtype=np.float64)
        if frames:
            index[0] = base
            index[1:] = base + np.cumsum(steps, dtype=np.int64)
        index = pd.Index(index, name="time_stamp")
    else:
        index = pd.Index(np.arange(base, base + frames, dtype=np.int64), name="frame")
    return pd.DataFrame(data, index=index)


def _takes_count(name):
    """Whether the reader takes an IMU count."""
    return args.READERS[name]["takes_imu_count"]


def _has_stamps(name):
    """Whether the reader's frames hold time stamps."""
    return args.READERS[name]["has_time_stamps"]


def to_dask(paths, reader, imu_count=None, *, part_bytes=_plan.DEFAULT_PART_BYTES, raw=False,
            threads=1):
    """A Dask DataFrame of many logs: one partition per planned part, read on the workers.

    The plan is made where the data is: one task per log measures it, one task per range of
    about `part_bytes` bytes scans it and sends back a small record, and the calling process
    stitches the records into exact parts (``plan_parts``); each partition then reads its part
    on a worker. Nothing but paths, records and the finished DataFrame's pieces ever passes
    through the calling process, and the workers need only be able to open the paths.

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
        Add the raw records as uint8 columns ``raw_0`` ... (default False).
    threads : int, optional
        Threads each partition's read takes (default 1: the cluster's workers are the
        parallelism); None for every CPU a worker may use.

    Returns
    -------
    dask.dataframe.DataFrame
        Columns ``<values>_0`` ... in frame order: the reader's value output (``inertial``,
        ``temperatures`` or ``records``), row for row, so that a partition's ``to_numpy()`` is
        the values of its part. The index is the unwrapped time stamps (float64, as
        ``unwrap_time_stamps`` of each log gives them; ``time_stamp``), or for record14_scan
        the frame number counted over all the logs (``frame``). Parts without frames are left
        out. The divisions are known when the index rises through every partition and from each
        partition to the next.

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

    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be an iterable of paths, not one path")
    paths = list(paths)
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    part_bytes = _plan.part_bytes_argument(part_bytes)
    raw = args.flag_argument("raw", raw)
    if threads is not None:
        args.threads_argument(threads)
    for path in paths:
        args.encode_path(path)
    name = entry["name"]
    record = dask.delayed(_plan.range_record, pure=False)
    sizes = dask.compute(*[dask.delayed(_plan.log_size, pure=False)(p) for p in paths])
    ranges = [_plan.cuts(size, part_bytes) for size in sizes]
    records = dask.compute(*[record(p, name, count, cut, stop)
                             for p, rs in zip(paths, ranges) for cut, stop in rs])
    parts = []
    at = 0
    for path, rs in zip(paths, ranges):
        mine = list(records[at:at + len(rs)])
        at += len(rs)
        # A range that never met the reader's scan is scanned again from its entry, on a worker.
        parts.extend(_plan.stitch(path, mine, lambda i, start, path=path, rs=rs: dask.compute(
            record(path, name, count, start, rs[i][1]))[0]))
    stamps = entry["has_time_stamps"]
    bases = []
    frames_so_far = 0
    for part in parts:
        bases.append(part.first_time_stamp if stamps else frames_so_far)
        frames_so_far += part.frames
    kept = [(p, b) for p, b in zip(parts, bases) if p.frames > 0]
    columns = _columns(name, count, raw)
    meta = _meta(columns, "time_stamp" if stamps else "frame",
                 np.float64 if stamps else np.int64)
    if not kept:
        return dd.from_pandas(meta, npartitions=1)
    divisions = _divisions([p for p, _ in kept], stamps, [b for _, b in kept])
    # One plain tuple per partition, and the fixed arguments with the function.
    read_part = functools.partial(_part_frame, name=name, imu_count=count, raw=raw,
                                  threads=threads, columns=columns)
    specs = [(os.fspath(p.path), p.start, p.stop, b) for p, b in kept]
    return dd.from_map(read_part, specs, meta=meta, divisions=divisions, label="imu-log-part",
                       enforce_metadata=False)


def _divisions(parts, stamps, bases):
    """The partitions' divisions when the index rises through and between them, else None.

    Parameters
    ----------
    parts : list of PlannedPart
        The parts with frames, in order.
    stamps : bool
        Whether the index is the time stamps (else frame numbers, which always rise).
    bases : list
        Each part's first index value.

    Returns
    -------
    tuple or None
        The first index value of each partition and the last of the last one.
    """
    if not stamps:
        last = bases[-1] + parts[-1].frames - 1
        return tuple(bases) + (last,)
    for i, part in enumerate(parts):
        if not part.nondecreasing:
            return None
        if i + 1 < len(parts) and not parts[i + 1].first_time_stamp > part.last_time_stamp:
            return None
    return tuple(float(p.first_time_stamp) for p in parts) + (float(parts[-1].last_time_stamp),)
