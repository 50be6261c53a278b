"""A Ray Dataset over planned parts of many logs, each part read by the Ray task that needs it."""

import functools
from typing import Any, Iterable, List, Optional, Sequence, Tuple

import numpy as np

from . import _arguments as args
from . import _arrow, _dask, _plan, _tables
from ._arguments import PathArg
from ._reading import read


def part_table(spec: _plan.PartSpec, *, name: str, imu_count: int, raw: bool,
               threads: Optional[int]) -> Any:
    """The Arrow table of one planned part: runs in a Ray task, which opens the log itself.

    Parameters
    ----------
    spec : tuple
        (path, start, stop, clock, frames before the log): the part, the log's count at its
        start, and for the frame numbers of ``record14_scan`` the frames of the logs before.
    name, imu_count, raw, threads
        As ``read`` takes them.

    Returns
    -------
    pyarrow.Table
        The part's rows: the index of ``to_dask`` as the first column, then its columns.
    """
    path, start, stop, clock, shift = spec
    got = read(path, name, imu_count if args.READERS[name]["takes_imu_count"] else None,
               start=start, stop=stop, clock=clock, raw=raw, threads=threads)
    ticks = got.unwrapped_time_stamps
    if ticks is not None:
        leading = [(_tables.TIME_INDEX_NAME, ticks)]
    else:
        assert got.first_frame is not None  # a planned part is read on the plan's clock
        first = shift + got.first_frame
        leading = [(_tables.FRAME_INDEX_NAME,
                    np.arange(first, first + got.frames, dtype=np.int64))]
    return _arrow.table(leading, got._blocks(None, raw, False, False), as_lists=False,
                        purpose="to_ray")


def empty_table(name: str, imu_count: int, raw: bool) -> Any:
    """The table of no frames, of the columns and types every part's table has."""
    stamps = args.READERS[name]["has_time_stamps"]
    leading = [(_tables.TIME_INDEX_NAME if stamps else _tables.FRAME_INDEX_NAME,
                np.empty(0, np.int64))]
    blocks = [(output, np.empty((0, len(columns)), dtype), columns)
              for output, columns, dtype in _dask._columns(name, imu_count, raw)]
    return _arrow.table(leading, blocks, as_lists=False, purpose="to_ray")


def to_ray(paths: Iterable[PathArg], reader: Optional[str] = None,
           imu_count: Optional[int] = None, *,
           part_bytes: int = _plan.DEFAULT_PART_BYTES, raw: bool = False,
           threads: Optional[int] = 1) -> Any:
    """A Ray Dataset of many logs: one read task per planned part, read where the task runs.

    The plan is made as ``to_dask`` makes it, where the data is: one Ray task per log measures
    it, one per range of about `part_bytes` bytes scans it and sends back a small record, and
    the calling process stitches the records into exact parts on the log's clock
    (``plan_parts``). The Dataset's datasource has one read task per part with frames, in
    order, each knowing its row count and size from the plan; a task opens its log where it
    runs and reads its part alone. Ray's ``read_binary_files`` reads each file whole: here a
    log of any size is read in exact parts, bit for bit the whole read. Without a running Ray,
    a local one is started (``ray.init()``).

    Parameters
    ----------
    paths : iterable of str, bytes or os.PathLike
        The logs, in order; the same paths must open wherever Ray runs a task.
    reader : str
        The reader's name.
    imu_count : int, optional
        For the array readers.
    part_bytes : int, optional
        About this many bytes per read task (default 64 MiB).
    raw : bool, optional
        Add the raw records as uint8 columns ``raw0`` ... (default False).
    threads : int, optional
        Threads each task's read takes (default 1: Ray's tasks are the parallelism); None for
        every CPU the task may use.

    Returns
    -------
    ray.data.Dataset
        The rows of ``to_dask``, its index as the first column: ``time_stamp``, each log's
        unwrapped time stamps as int64 ticks, or for record14_scan ``frame``, the frame
        numbers counted on over the logs in their order; then the reader's values named as
        ``to_pandas`` names them (and ``raw0`` ... with `raw`). Parts without frames are left
        out. Ray keeps the rows in this order when its ``DataContext``'s
        ``execution_options.preserve_order`` is set.

    Raises
    ------
    ImportError
        Without ray (the ``ray`` extra) or pyarrow.
    FileNotFoundError, OSError, MemoryError
        As for ``read``: from a planning task, or from the read task that met them when the
        Dataset is consumed.
    TypeError, ValueError
        For wrong arguments.

    Examples
    --------
    >>> import ray                                                       # doctest: +SKIP
    >>> ds = to_ray(paths, "array_inertial_scan", 4, part_bytes=2**28)  # doctest: +SKIP
    >>> ds.mean("imu0_0")                                                # doctest: +SKIP
    """
    paths, entry, count, part_bytes, raw = _plan.many_arguments(paths, reader, imu_count,
                                                                part_bytes, raw, threads)
    from . import _optional

    _optional.require("pyarrow", "to_ray")
    ray = _optional.require("ray", "to_ray")
    from . import _ray_source

    name = entry["name"]
    if not ray.is_initialized():
        ray.init()

    def in_tasks(function: Any, calls: List[Tuple[Any, ...]]) -> Sequence[Any]:
        task = ray.remote(function)
        done: Sequence[Any] = ray.get([task.remote(*call) for call in calls])
        return done

    parts, specs = _plan.plan_many(paths, name, count, part_bytes, in_tasks)
    frames = [p.frames for p in parts]
    empty = empty_table(name, count, raw)
    if not specs:
        return ray.data.from_arrow(empty)
    read_part = functools.partial(part_table, name=name, imu_count=count, raw=raw,
                                  threads=threads)
    source = _ray_source.PartsDatasource(specs, frames, read_part, empty.schema,
                                         row_bytes(name, count, raw))
    return ray.data.read_datasource(source)


def row_bytes(name: str, imu_count: int, raw: bool) -> int:
    """The bytes of one row of a part's table: its index and every column."""
    return 8 + sum(dtype.itemsize * len(columns)
                   for _, columns, dtype in _dask._columns(name, imu_count, raw))
