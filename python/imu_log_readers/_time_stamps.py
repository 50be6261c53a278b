"""Time stamps that wrap around at 2**32.

The unwrapping itself is the core's (time_stamps.h), the one every read's unwrapped stamps come
from; this is its form for any array of stamps, from their first one.
"""

from typing import Any

import numpy as np
import numpy.typing as npt

from . import _core


def unwrap_time_stamps(time_stamps: npt.ArrayLike) -> npt.NDArray[np.float64]:
    """Time stamps as a count that does not wrap: each step the signed 32-bit difference.

    Parameters
    ----------
    time_stamps : array_like of integers
        1-D, values 0 to 2**32 - 1 (the readers' uint32 ``time_stamps``).

    Returns
    -------
    numpy.ndarray
        float64 of the same length: the first stamp as it is, then each one the one before plus
        the difference from the stamp before it, taken as a signed 32-bit number (a step back
        stays a step back; a wrap past 2**32 goes on upwards). Exact while below 2**53.

    Raises
    ------
    TypeError
        When the stamps are not integers.
    ValueError
        When they are not 1-D, or a value is outside 0 to 2**32 - 1.

    Examples
    --------
    >>> unwrap_time_stamps(np.array([4294967290, 4, 2], dtype=np.uint32))
    array([4.29496729e+09, 4.29496730e+09, 4.29496730e+09])
    """
    stamps = _checked_stamps(time_stamps)
    if stamps.size == 0:
        return np.empty(0, dtype=np.float64)
    # The core's unwrapping, as every read's, from these stamps' first one.
    ticks = _core.unwrapped_stamps(_core.clock_at_start(), np.ascontiguousarray(stamps))
    return ticks.astype(np.float64)


def _checked_stamps(time_stamps: Any) -> npt.NDArray[np.uint32]:
    """The stamps as a 1-D uint32 array, checked as ``unwrap_time_stamps`` documents."""
    stamps = np.asarray(time_stamps)
    if stamps.ndim != 1:
        raise ValueError(f"time stamps must be 1-D, not {stamps.ndim}-D")
    # An empty list comes as float64; there is nothing in it to be of the wrong type.
    if stamps.size == 0:
        return np.empty(0, dtype=np.uint32)
    # numpy keeps integers beyond 64 bits (2**64 or more, below -2**63) as Python objects: their
    # fault is their size, not their type.
    if stamps.dtype == object and all(
            isinstance(v, (int, np.integer)) and not isinstance(v, (bool, np.bool_))
            for v in stamps.flat):
        raise ValueError("time stamps must be 0 to 2**32 - 1")
    if stamps.dtype == np.bool_ or not np.issubdtype(stamps.dtype, np.integer):
        raise TypeError(f"time stamps must be integers, not {stamps.dtype}")
    if stamps.min() < 0 or stamps.max() > 0xFFFFFFFF:
        raise ValueError("time stamps must be 0 to 2**32 - 1")
    return stamps.astype(np.uint32, copy=False)
