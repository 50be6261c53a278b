"""The Ray datasource of ``to_ray``: one read task per planned part (imports ray)."""

import os
from typing import Any, Callable, List, Optional, Sequence

from ray.data.block import BlockMetadata
from ray.data.datasource import Datasource, ReadTask


def _metadata(rows: int, size: int, path: str) -> Any:
    """A read task's metadata: its rows and bytes as the plan knows them."""
    try:
        return BlockMetadata(num_rows=rows, size_bytes=size, input_files=[path],
                             exec_stats=None)
    except TypeError:  # Ray releases whose metadata holds the schema too
        return BlockMetadata(num_rows=rows, size_bytes=size, input_files=[path],
                             exec_stats=None, schema=None)


class PartsDatasource(Datasource):  # type: ignore[misc]
    """The planned parts of some logs, in order, each a read task of its known rows.

    Parameters
    ----------
    specs : sequence
        What ``read_part`` takes of each part (its path first).
    frames : sequence of int
        Each part's frames, from the plan.
    read_part : callable
        Reads a part into its table where the task runs.
    schema : pyarrow.Schema
        Every part's table's schema.
    row_bytes : int
        The bytes of one row of a table.
    """

    def __init__(self, specs: Sequence[Any], frames: Sequence[int],
                 read_part: Callable[[Any], Any], schema: Any, row_bytes: int) -> None:
        super().__init__()
        self.specs = list(specs)
        self.frames = list(frames)
        self.read_part = read_part
        self.schema = schema
        self.row_bytes = row_bytes

    def get_name(self) -> str:
        return "ImuLogParts"

    def estimate_inmemory_data_size(self) -> Optional[int]:
        return sum(self.frames) * self.row_bytes

    def get_read_tasks(self, parallelism: int, **options: Any) -> List[Any]:
        # One task per part, whatever the parallelism asked for: a part is the plan's unit.
        limit = options.get("per_task_row_limit")
        tasks = []
        for spec, rows in zip(self.specs, self.frames):
            read_fn = _Read(self.read_part, spec)
            metadata = _metadata(rows, rows * self.row_bytes, os.fsdecode(spec[0]))
            if limit is None:
                tasks.append(ReadTask(read_fn, metadata, schema=self.schema))
            else:
                tasks.append(ReadTask(read_fn, metadata, schema=self.schema,
                                      per_task_row_limit=limit))
        return tasks


class _Read:
    """A read task's function: reads one part where it runs (pickles as its two values)."""

    def __init__(self, read_part: Callable[[Any], Any], spec: Any) -> None:
        self.read_part = read_part
        self.spec = spec

    def __call__(self) -> List[Any]:
        return [self.read_part(self.spec)]

