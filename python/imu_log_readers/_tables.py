"""Outputs as tables: the names of the columns, and pandas DataFrames over the outputs' memory.

One row per frame. The columns are the values of the reader's first output in frame order,
named by this scheme (the logs give the values no names or units, so none are made up):

- ``array_inertial_scan``: ``imu{i}_{j}``, IMU i (0 to N - 1), value j (0 to 5) of its six, in
  the order they lie in the frame;
- ``array_thermal_scan``: ``imu{i}``, the temperature word of IMU i;
- ``single_float_scan``: ``value{j}``, j = 0 to 5; ``record14_scan``: ``value{j}``, j = 0 to 13.

Then, only when asked: ``raw{b}``, byte b of the raw record (frame byte 4 + b), uint8;
``header{b}``, byte b of the headers output (frame byte 1 + b), uint8; ``offset``, int64, where
the frame starts in the log. The index is the whole read's time stamps unwrapped as int64
ticks, named ``time_stamp`` (the stored uint32 stamp is the tick modulo 2**32), for a part as for
the whole log; ``record14_scan``, whose frames have no time stamps, has a RangeIndex named
``frame`` instead: the whole read's frame numbers. With a tick rate, a TimedeltaIndex named
``time``: the frames' times from the log's first frame.
"""

from typing import Any, List, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

from . import _optional

TIME_INDEX_NAME = "time_stamp"
FRAME_INDEX_NAME = "frame"
# The index of times from the log's first frame (tick_hz), and the exports' column of them.
SECONDS_INDEX_NAME = "time"
SECONDS_COLUMN = "seconds"


def value_columns(reader: Optional[str], width: int) -> List[str]:
    """The names of a reader's value columns.

    Parameters
    ----------
    reader : str or None
        The reader; None (a Result made by hand) names the values ``value{j}``.
    width : int
        The values per frame (the first output's columns).

    Returns
    -------
    list of str
        One name per value, in frame order.
    """
    if reader == "array_inertial_scan":
        return [f"imu{i}_{j}" for i in range(width // 6) for j in range(6)]
    if reader == "array_thermal_scan":
        return [f"imu{i}" for i in range(width)]
    return [f"value{j}" for j in range(width)]


def extra_columns(output: str, width: int) -> List[str]:
    """The names of the columns of an output added on request (raw, headers, offsets).

    Parameters
    ----------
    output : str
        ``"raw"``, ``"headers"`` or ``"offsets"``.
    width : int
        The output's values per frame.

    Returns
    -------
    list of str
        ``raw{b}``, ``header{b}`` or ``["offset"]``.
    """
    if output == "offsets":
        return ["offset"]
    prefix = "header" if output == "headers" else "raw"
    return [f"{prefix}{b}" for b in range(width)]


def as_block(array: npt.NDArray[Any]) -> npt.NDArray[Any]:
    """An output as a 2-D block of one row per frame, without a copy.

    Parameters
    ----------
    array : numpy.ndarray
        (K,) or (K, C).

    Returns
    -------
    numpy.ndarray
        (K, C): a vector becomes one column.
    """
    return array.reshape(len(array), 1) if array.ndim == 1 else array


def frame_table(blocks: Sequence[Tuple[npt.NDArray[Any], Sequence[str]]], *,
                ticks: Optional[npt.NDArray[np.int64]] = None,
                seconds: Optional[npt.NDArray[np.float64]] = None, first_frame: int = 0) -> Any:
    """A DataFrame over `blocks`, sharing their memory.

    Parameters
    ----------
    blocks : sequence of (numpy.ndarray, names)
        Each a (K, C) block (C-contiguous rows, as the outputs are) and its C column names.
    ticks : numpy.ndarray, optional
        The int64 index, named ``time_stamp``.
    seconds : numpy.ndarray, optional
        float64 seconds instead, for a TimedeltaIndex named ``time``.
    first_frame : int, optional
        With neither: a RangeIndex of frame numbers from `first_frame`, named ``frame``.

    Returns
    -------
    pandas.DataFrame
        One row per frame. Each block is one pandas block over the array's memory (pandas takes
        a 2-D array with ``copy=False`` as it is, transposed); nothing is copied.

    Raises
    ------
    ImportError
        Without pandas, naming the extra.
    """
    pd = _optional.require("pandas", "to_pandas")
    rows = len(blocks[0][0])
    if seconds is not None:
        index = pd.TimedeltaIndex(pd.to_timedelta(seconds, unit="s"), name=SECONDS_INDEX_NAME)
    elif ticks is not None:
        index = pd.Index(ticks, dtype=np.int64, name=TIME_INDEX_NAME)
    else:
        index = pd.RangeIndex(first_frame, first_frame + rows, name=FRAME_INDEX_NAME)
    names = [name for _, block_names in blocks for name in block_names]
    if len(set(names)) != len(names):
        raise ValueError("column names must differ from one another")
    frames = [pd.DataFrame(block, index=index, columns=list(block_names), copy=False)
              for block, block_names in blocks]
    if len(frames) == 1:
        return frames[0]
    # pandas 3 copies nothing here anyway (copy on write) and has deprecated the keyword;
    # before it, concat copies unless told not to.
    if int(str(pd.__version__).split(".")[0]) >= 3:
        return pd.concat(frames, axis=1)
    return pd.concat(frames, axis=1, copy=False)
