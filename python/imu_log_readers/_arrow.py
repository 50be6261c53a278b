"""Outputs as Arrow tables: over the outputs' memory wherever Arrow's layout allows.

One row per frame, the columns of ``to_pandas`` with its index as the first column: the whole
read's unwrapped time stamps (int64, ``time_stamp``) or, for ``record14_scan``, its frame
numbers (int64, ``frame``), then the frames' seconds when asked for (float64, ``seconds``),
then each output's columns. An Arrow array of a fixed-width type is one buffer of its values
one after another, so a one-dimensional output (the stamps, the offsets) becomes a column
without a copy; a two-dimensional output lies one frame's values after another, so it becomes
one column without a copy only as a fixed-size list per frame (``values="list"``): a column per
value (``values="columns"``) has to gather every value's column out of the rows.
"""

from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

from . import _optional

# How a two-dimensional output becomes columns.
VALUE_LAYOUTS = ("columns", "list")

# (column name, array) of each leading column, and (output name, 2-D block, column names) of
# each output after them.
Leading = List[Tuple[str, npt.NDArray[Any]]]
Blocks = Sequence[Tuple[str, npt.NDArray[Any], List[str]]]


def value_layout_argument(values: object) -> bool:
    """Whether `values` (``"columns"`` or ``"list"``) asks for one list column per output.

    Raises
    ------
    TypeError, ValueError
        For anything else.
    """
    if not isinstance(values, str):
        raise TypeError(f"values must be 'columns' or 'list', not {type(values).__name__}")
    if values not in VALUE_LAYOUTS:
        raise ValueError(f"values must be 'columns' or 'list', not {values!r}")
    return values == "list"


def _array(pa: Any, column: npt.NDArray[Any]) -> Any:
    """A one-dimensional array as an Arrow array: over its memory when it is contiguous."""
    return pa.array(np.ascontiguousarray(column))


def table(leading: Leading, blocks: Blocks, *, as_lists: bool,
          metadata: Optional[Dict[str, str]] = None, schema: Any = None,
          purpose: str = "to_arrow") -> Any:
    """A pyarrow.Table of the leading columns and the outputs' blocks.

    Parameters
    ----------
    leading : list
        (name, one-dimensional array) of the first columns.
    blocks : sequence
        (output name, block of one row per frame, column names) of each output. The offsets,
        one value per frame, are always one column, under their column name.
    as_lists : bool
        Each block of more than one column as one fixed-size-list column under the output's
        name (over the block's memory) rather than a column per value.
    metadata : dict, optional
        The schema's key-value metadata.
    schema : pyarrow.Schema, optional
        The schema of a table made before of the same outputs (its metadata with it).
    purpose : str
        What needs pyarrow, for the error without it.

    Returns
    -------
    pyarrow.Table
    """
    pa = _optional.require("pyarrow", purpose)
    names = [name for name, _ in leading]
    arrays = [_array(pa, column) for _, column in leading]
    for output, block, columns in blocks:
        if output == "offsets":
            names.append(columns[0])
            arrays.append(_array(pa, block.reshape(-1)))
        elif as_lists:
            flat = _array(pa, block.reshape(-1))
            kind = pa.list_(flat.type, block.shape[1])
            # Built from its buffers: a list of no values per frame (no IMUs) is refused by
            # the other constructors.
            names.append(output)
            arrays.append(pa.Array.from_buffers(kind, block.shape[0], [None], children=[flat]))
        else:
            names += columns
            arrays += [_array(pa, block[:, j]) for j in range(block.shape[1])]
    if schema is not None:
        return pa.Table.from_arrays(arrays, schema=schema)
    return pa.Table.from_arrays(arrays, names=names, metadata=metadata)
