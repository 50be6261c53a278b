"""Time stamps that wrap around at 2**32."""

import numpy as np


def unwrap_time_stamps(time_stamps):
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
    stamps = np.asarray(time_stamps)
    if stamps.ndim != 1:
        raise ValueError(f"time stamps must be 1-D, not {stamps.ndim}-D")
    # An empty list comes as float64; there is nothing in it to be of the wrong type.
    if stamps.size == 0:
        return np.empty(0, dtype=np.float64)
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
    stamps = stamps.astype(np.uint32, copy=False)
    unwrapped = np.empty(stamps.size, dtype=np.float64)
    # The unsigned difference wraps modulo 2**32; read as int32 it is the signed step.
    steps = np.diff(stamps).view(np.int32)
    # Summed as integers, so that the doubles are exact and do not depend on the order of sums.
    unwrapped[0] = stamps[0]
    unwrapped[1:] = int(stamps[0]) + np.cumsum(steps, dtype=np.int64)
    return unwrapped
