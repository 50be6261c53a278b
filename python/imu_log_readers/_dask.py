"""A Dask DataFrame over planned parts of many logs, built on a cluster's workers."""

import concurrent.futures
import functools
import os
import sys
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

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

# to_dask's default thread count: each read takes its worker's share of its machine's CPUs.
WORKER_SHARE = "share"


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
                imu_count: int, raw: bool, threads: Union[int, None, str],
                slots: Dict[str, int]) -> Any:
    """The DataFrame of one planned part: runs on a worker, which opens the log itself.

    Parameters
    ----------
    part : tuple
        (path, start, stop, clock, frames before the log): the part, the log's count at its
        start, and for the frame numbers of ``record14_scan`` the frames of the logs before
        this one. Values every scheduler passes as they are (the clock pickles).
    name, imu_count, raw
        As ``read`` takes them.
    threads : int, None or ``WORKER_SHARE``
        As ``to_dask`` takes them.
    slots : dict
        As ``_task_slots`` gives them.

    Returns
    -------
    pandas.DataFrame
        One row per frame: ``to_pandas`` of the part, over the outputs' memory (each output one
        block, nothing copied), indexed as ``to_pandas`` indexes the part; for record14_scan,
        frame numbers counted on over the logs before.
    """
    import pandas as pd

    path, start, stop, clock, shift = part
    here = _worker_share(slots) if threads == WORKER_SHARE else threads
    assert here is None or isinstance(here, int)
    got = read(path, name, imu_count if _takes_count(name) else None, start=start, stop=stop,
               clock=clock, raw=raw, threads=here)
    table = got.to_pandas(raw="raw" in got.names)  # record14_scan has no raw records
    if got.unwrapped_time_stamps is None:
        first = got.first_frame
        assert first is not None  # a planned part is read on the plan's clock
        table.index = pd.Index(np.arange(shift + first, shift + first + got.frames,
                                         dtype=np.int64), name=_tables.FRAME_INDEX_NAME)
    return table


def _task_slots() -> Dict[str, int]:
    """The tasks the cluster's workers run at once on each host, when a distributed client is
    the scheduler: {host: the sum of its workers' threads}; empty without one.

    Returns
    -------
    dict
        Host name or address (as the workers' addresses give it) to task slots.
    """
    # A client exists only where distributed was imported to make it; importing it here would
    # cost a local scheduler's caller a second or so for nothing.
    distributed = sys.modules.get("distributed")
    if distributed is None:
        return {}
    default_client: Any = getattr(distributed, "default_client")
    try:
        client = default_client()
    except ValueError:
        return {}
    slots: Dict[str, int] = {}
    for address, worker in client.scheduler_info().get("workers", {}).items():
        host = _host_of(address)
        slots[host] = slots.get(host, 0) + int(worker.get("nthreads", 1))
    return slots


def _host_of(address: str) -> str:
    """The host of a worker's address, ``tcp://10.0.0.5:40213`` -> ``10.0.0.5``."""
    return address.split("://", 1)[-1].rsplit(":", 1)[0]


def _records(paths: Sequence[PathArg], name: str, imu_count: int, part_bytes: int,
             threads: Union[int, None, str],
             slots: Dict[str, int]) -> Tuple[List[List[Tuple[int, int]]], List[Any]]:
    """Every log's ranges and their records, made on the workers in one task per task slot,
    each on its worker's threads: a task costs the scheduler about what the scan of a few MB
    does. With a log for every slot, each task measures and scans whole logs (one round trip);
    with fewer, the logs are measured first, and each task scans a run of consecutive ranges.

    Returns
    -------
    tuple
        (each log's (cut, stop) ranges, as ``_plan.cuts`` gives them; their records, in order).
    """
    import dask

    delayed: Any = getattr(dask, "delayed")
    compute: Any = getattr(dask, "compute")
    tasks = _slot_count(slots)
    if len(paths) >= tasks:
        task = delayed(_log_records, pure=False)
        groups = compute(*[task(paths[a:b], name, imu_count, part_bytes, threads, slots)
                           for a, b in _batch_bounds(len(paths), tasks)])
        logs = [log for group in groups for log in group]
        return [rs for rs, _ in logs], [r for _, got in logs for r in got]
    sizes = compute(*[delayed(_plan.log_size, pure=False)(p) for p in paths])
    ranges = [_plan.cuts(size, part_bytes) for size in sizes]
    jobs = [(p, cut, stop) for p, rs in zip(paths, ranges) for cut, stop in rs]
    task = delayed(_range_records, pure=False)
    batches = compute(*[task(jobs[a:b], name, imu_count, threads, slots)
                        for a, b in _batch_bounds(len(jobs), tasks)])
    return ranges, [r for got in batches for r in got]


def _log_records(paths: Sequence[PathArg], name: str, imu_count: int, part_bytes: int,
                 threads: Union[int, None, str],
                 slots: Dict[str, int]) -> List[Tuple[List[Tuple[int, int]], List[Any]]]:
    """Each log's ranges and their records (``_range_records``): runs on a worker, which
    measures the logs itself."""
    ranges = [_plan.cuts(_plan.log_size(p), part_bytes) for p in paths]
    jobs = [(p, cut, stop) for p, rs in zip(paths, ranges) for cut, stop in rs]
    records = _range_records(jobs, name, imu_count, threads, slots)
    logs = []
    at = 0
    for rs in ranges:
        logs.append((rs, records[at:at + len(rs)]))
        at += len(rs)
    return logs


def _slot_count(slots: Dict[str, int]) -> int:
    """The tasks the scheduler runs at once: the cluster's, or a local scheduler's one per
    CPU."""
    return sum(slots.values()) or _core.usable_cpu_count()


def _batch_bounds(count: int, batches: int) -> List[Tuple[int, int]]:
    """[a, b) bounds of at most `batches` runs of `count` items, as even as can be."""
    n = max(1, min(count, batches))
    return [(i * count // n, (i + 1) * count // n) for i in range(n) if count]


def _range_records(jobs: Sequence[Tuple[PathArg, int, int]], name: str, imu_count: int,
                   threads: Union[int, None, str], slots: Dict[str, int]) -> List[Any]:
    """The records of consecutive ranges (``_plan.range_record`` of each (path, cut, stop)), in
    order: runs on a worker, scanning the ranges on its threads (as ``_part_frame`` takes
    them), one range a thread.

    Returns
    -------
    list of RangeRecord
        One per job.
    """
    if threads == WORKER_SHARE:
        threads = _worker_share(slots)
    elif threads is None:
        threads = _core.usable_cpu_count()
    assert isinstance(threads, int)

    def one(job: Tuple[PathArg, int, int]) -> Any:
        path, cut, stop = job
        return _plan.range_record(path, name, imu_count, cut, stop)

    if threads <= 1 or len(jobs) <= 1:
        return [one(job) for job in jobs]
    with concurrent.futures.ThreadPoolExecutor(min(threads, len(jobs))) as pool:
        return list(pool.map(one, jobs))


def _worker_share(slots: Dict[str, int]) -> int:
    """The threads of one read on this worker: the CPUs this process may use shared among the
    tasks its host's workers run at once (`slots`), at least one. Outside a distributed worker,
    or on a host `slots` does not know, one: the local schedulers run a task per CPU already.

    Parameters
    ----------
    slots : dict
        As ``_task_slots`` gives them.

    Returns
    -------
    int
        1 or more.
    """
    # A distributed worker has imported distributed; a local scheduler's task is not one.
    distributed = sys.modules.get("distributed")
    if distributed is None:
        return 1
    get_worker: Any = getattr(distributed, "get_worker")
    try:
        worker = get_worker()
    except ValueError:
        return 1
    tasks = slots.get(_host_of(worker.address), 0)
    if tasks < 1:
        return 1
    return max(1, _core.usable_cpu_count() // tasks)


def _takes_count(name: str) -> bool:
    """Whether the reader takes an IMU count."""
    return bool(args.READERS[name]["takes_imu_count"])


def to_dask(paths: Iterable[PathArg], reader: Optional[str] = None,
            imu_count: Optional[int] = None, *, part_bytes: int = _plan.DEFAULT_PART_BYTES,
            raw: bool = False, threads: Union[int, None, str] = WORKER_SHARE) -> Any:
    """A Dask DataFrame of many logs: one partition per planned part, read on the workers.

    The plan is made where the data is: the workers measure the logs and scan their ranges of
    about `part_bytes` bytes, in one task per task slot of the cluster (each task a run of
    consecutive logs or ranges, scanned on its worker's threads), and send back a small record
    of each range; the calling process stitches the records into exact parts on the log's
    clock (``plan_parts``); each partition then reads its part on a worker. Nothing but paths, records, clocks and the finished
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
    threads : int, None or "share", optional
        Threads each partition's read takes. ``"share"`` (the default): on the workers of a
        distributed client, the CPUs a worker process may use shared among the tasks its host's
        workers run at once (the sum of their threads, as the scheduler knows them when the
        DataFrame is made), at least one, so that 4 worker processes of one thread on 16 CPUs
        read on 4 threads each; on a local scheduler, one (it runs a task per CPU). An int
        for that many threads; None for every CPU a worker may use.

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
    import dask.dataframe as dd

    paths, entry, count, part_bytes, raw = _plan.many_arguments(
        paths, reader, imu_count, part_bytes, raw, None if threads == WORKER_SHARE else threads)
    name = entry["name"]
    slots = _task_slots()
    ranges, records = _records(paths, name, count, part_bytes, threads, slots)
    parts, specs = _plan.stitch_many(paths, name, count, ranges, records)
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
                                  threads=threads, slots=slots)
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
