"""Time stamps that wrap around at 2**32."""

from typing import Any, NamedTuple, Optional, Tuple

import numpy as np
import numpy.typing as npt


class UnwrapState(NamedTuple):
    """Where an unwrapping stopped: enough to go on with the next stamps as if they followed.

    Attributes
    ----------
    last_stamp : int
        The last uint32 stamp seen.
    last_tick : int
        Its unwrapped value.
    """

    last_stamp: int
    last_tick: int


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
    return unwrap_ticks(stamps)[0].astype(np.float64)


def unwrap_ticks(
    stamps: npt.NDArray[np.uint32], state: Optional[UnwrapState] = None
) -> Tuple[npt.NDArray[np.int64], Optional[UnwrapState]]:
    """uint32 stamps unwrapped as int64 ticks, exactly, going on from `state`.

    The same count as ``unwrap_time_stamps``, in integers all the way, so that it stays exact
    however far it goes; the stamps of a log read part after part, each part unwrapped from the
    state the part before left, give the ticks of the whole read.

    Parameters
    ----------
    stamps : numpy.ndarray
        1-D uint32, as the readers give them.
    state : UnwrapState, optional
        Where the stamps before these stopped; None for the first stamps of a log, whose first
        tick is the first stamp itself.

    Returns
    -------
    tuple
        The ticks (int64, one per stamp) and the state to go on from (`state` itself when there
        are no stamps).
    """
    ticks = np.empty(stamps.size, dtype=np.int64)
    if stamps.size == 0:
        return ticks, state
    # The unsigned difference wraps modulo 2**32; read as int32 it is the signed step.
    steps = np.diff(stamps).view(np.int32)
    if state is None:
        first = int(stamps[0])
    else:
        first = state.last_tick + signed_step(state.last_stamp, int(stamps[0]))
    ticks[0] = first
    np.cumsum(steps, dtype=np.int64, out=ticks[1:])
    ticks[1:] += first
    return ticks, UnwrapState(int(stamps[-1]), int(ticks[-1]))


def signed_step(before: int, after: int) -> int:
    """The step from stamp `before` to stamp `after`: their difference as a signed 32-bit number.

    Parameters
    ----------
    before, after : int
        Stamps, 0 to 2**32 - 1.

    Returns
    -------
    int
        -2**31 to 2**31 - 1.
    """
    return (after - before + 2**31) % 2**32 - 2**31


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
