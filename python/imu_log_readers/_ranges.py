"""Reading a stretch of a log: the frames of a range of frame numbers and of time stamps.

Every range is applied in one place, ``ranged_parts``, which reads the log part after part and
cuts each part to the range, so that the frames it yields are exactly those that slicing the
whole read would give, whatever the parts' size. A range with a frame stop whose frames begin
past the log's start (by number, or by the first block whose stamps meet the range of time
stamps) is read from the log's index, from the block that holds its first frame, instead of
from the log's start; without a stop, reading runs from the start to the end, so that the parts'
marks add up to the whole read's.
"""

from typing import Any, Iterator, NamedTuple, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _arguments as args
from ._arguments import PathArg
from ._index import index as build_index
from ._reading import _part
from ._results import Part
from ._time_stamps import UnwrapState, unwrap_ticks

Bounds = Tuple[Optional[int], Optional[int]]


class Ranged(NamedTuple):
    """A part cut to the range, as ``ranged_parts`` yields it.

    Attributes
    ----------
    part : Part
        The frames of the part that lie in the range (its ``marks``, ``next`` and ``done`` are
        those of the part as read).
    ticks : numpy.ndarray or None
        int64, the unwrapped time stamps of those frames, counted over the whole log from its
        first frame (None for a reader without time stamps).
    first_frame : int
        The number, among the log's accepted frames from 0, of the first frame kept. Without a
        range of time stamps the frames kept are consecutive, numbered on from it.
    log_bytes : int
        The log's size when the part was read.
    """

    part: Part
    ticks: Optional[npt.NDArray[np.int64]]
    first_frame: int
    log_bytes: int


def frame_bounds(frames: object) -> Bounds:
    """`frames` checked: (start, stop), 0-based and half open, as a slice of the frames is.

    Parameters
    ----------
    frames : tuple or None
        (start, stop), either None for open; None for every frame.

    Returns
    -------
    tuple
        (start or None, stop or None).

    Raises
    ------
    TypeError
        When `frames` is not a pair, or an end is not an integer or None.
    ValueError
        When an end is negative: the frames of a log are counted from its start as they are
        read, so there is no end to count back from.
    """
    start, stop = _pair("frames", frames)
    for name, end in (("start", start), ("stop", stop)):
        if end is not None and end < 0:
            raise ValueError(f"frames {name} must be 0 or more (frames count from the start of "
                             f"the log), not {end}")
    return start, stop


def time_bounds(time_stamps: object) -> Bounds:
    """`time_stamps` checked: (first, last) unwrapped ticks, both kept.

    Parameters
    ----------
    time_stamps : tuple or None
        (first, last), either None for open; None for every frame.

    Returns
    -------
    tuple
        (first or None, last or None).

    Raises
    ------
    TypeError
        When `time_stamps` is not a pair, or an end is not an integer or None.
    """
    return _pair("time_stamps", time_stamps)


def _pair(name: str, value: object) -> Bounds:
    if value is None:
        return None, None
    if not isinstance(value, (tuple, list)) or len(value) != 2:
        raise TypeError(f"{name} must be a pair (start, stop) or None, not {value!r}")
    ends = tuple(None if end is None else args.integer_argument(name, end) for end in value)
    return ends[0], ends[1]


def ranged_parts(path: PathArg, reader: str, imu_count: Optional[int], *,
                 frames: Bounds, time_stamps: Bounds, raw: bool,
                 max_frames: int) -> Iterator[Ranged]:
    """The log's parts, each cut to the frames in `frames` and `time_stamps`.

    A frame is kept when its number, counted over the log's accepted frames from 0, lies in
    ``[frames[0], frames[1])`` and its unwrapped time stamp (the ticks ``unwrap_time_stamps``
    gives on the whole read) in ``[time_stamps[0], time_stamps[1]]``; an end of None is open.
    The stamps may step back: every frame whose stamp lies in the range is kept, wherever it
    stands. Reading stops at the frames' stop; at least one part is read.

    Parameters
    ----------
    path, reader, imu_count
        As for ``read``, checked.
    frames : tuple
        As ``frame_bounds`` returns it.
    time_stamps : tuple
        As ``time_bounds`` returns it; (None, None) for a reader without time stamps.
    raw : bool
        Keep the raw records.
    max_frames : int
        At most this many frames read at a time.

    Yields
    ------
    Ranged
        Every part read, cut (some may hold no frame), in file order.
    """
    first, stop = frames
    low, high = time_stamps
    state: Optional[UnwrapState] = None
    seen = 0  # accepted frames before this part
    start = 0
    begin = _indexed_start(path, reader, imu_count, first, stop, low, high)
    if begin is not None:
        start, seen, state, stop = begin
    while True:
        # No more than the frames' stop needs, but a frame at least: the first part read gives
        # the outputs' types and widths even when the range holds no frame.
        wanted = max_frames if stop is None else max(1, min(max_frames, stop - seen))
        part, size = _part(path, reader, imu_count, start, wanted, raw, False, False)
        ticks = None
        if "time_stamps" in part.names:
            ticks, state = unwrap_ticks(part.time_stamps, state)
        read_count = part.frames
        keep = _kept(read_count, seen, first, stop, ticks, low, high)
        first_kept = seen
        if keep is not None:
            part = _cut(part, keep)
            ticks = None if ticks is None else ticks[keep]
            first_kept = seen + (keep.start if isinstance(keep, slice) else
                                 int(keep[0]) if len(keep) else 0)
        yield Ranged(part, ticks, first_kept, size)
        seen += read_count
        if part.done or (stop is not None and seen >= stop):
            return
        start = part.next


def _indexed_start(path: PathArg, reader: str, imu_count: Optional[int], first: Optional[int],
                   stop: Optional[int], low: Optional[int], high: Optional[int]
                   ) -> Optional[Tuple[int, int, Optional[UnwrapState], Optional[int]]]:
    """Where the index lets a ranged read begin.

    Returns
    -------
    tuple or None
        (byte offset, frame number there, the unwrapping state just before that frame, the
        frame stop), or None to read from the log's start: no frame stop, or a range that
        starts there.
    """
    stamps = low is not None or high is not None
    if stop is None or (not stamps and not first):
        return None
    found = build_index(path, reader, imu_count)
    blocks = found.blocks
    if len(blocks) == 0:
        return None
    rows = np.arange(len(blocks))
    if stamps:
        lowest = INT64_MIN if low is None else low
        highest = INT64_MAX if high is None else high
        meets = (blocks[:, 4] >= lowest) & (blocks[:, 3] <= highest)
        if first:
            meets &= np.append(blocks[1:, 0], found.frames) > first
        meets &= blocks[:, 0] < stop
        if not meets.any():
            return None
        at = int(rows[meets][0])
    else:
        at = max(0, int(np.searchsorted(blocks[:, 0], first or 0, side="right")) - 1)
    if at == 0:
        return 0, 0, None, stop
    first_frame, offset, tick = (int(v) for v in blocks[at, :3])
    # The state just before the block's first frame: its own stamp, so that the step to it is 0.
    return offset, first_frame, UnwrapState(tick % 2**32, tick), stop


INT64_MIN = -(2**63)
INT64_MAX = 2**63 - 1


def _kept(count: int, seen: int, first: Optional[int], stop: Optional[int],
          ticks: Optional[npt.NDArray[np.int64]], low: Optional[int],
          high: Optional[int]) -> Any:
    """Which of a part's `count` frames lie in the range: None for all, else a slice or indices.

    Parameters
    ----------
    count : int
        The part's frames.
    seen : int
        The log's accepted frames before the part.
    first, stop : int or None
        The range of frame numbers.
    ticks : numpy.ndarray or None
        The part's unwrapped time stamps.
    low, high : int or None
        The range of ticks, both ends kept.

    Returns
    -------
    None, slice or numpy.ndarray
        None when every frame is kept; a slice of the part's rows; or the rows' indices (int64)
        when the stamps pick frames that do not follow one another.
    """
    begin = 0 if first is None else min(max(first - seen, 0), count)
    end = count if stop is None else min(max(stop - seen, begin), count)
    if ticks is None or (low is None and high is None):
        return None if (begin, end) == (0, count) else slice(begin, end)
    inside = np.ones(end - begin, dtype=bool)
    if low is not None:
        inside &= ticks[begin:end] >= low
    if high is not None:
        inside &= ticks[begin:end] <= high
    rows = np.flatnonzero(inside) + begin
    if len(rows) == count:
        return None
    # One run of rows, the usual case for stamps that only count up, stays a view.
    if len(rows) == 0 or rows[-1] - rows[0] + 1 == len(rows):
        at = int(rows[0]) if len(rows) else begin
        return slice(at, at + len(rows))
    return rows


def _cut(part: Part, keep: Any) -> Part:
    """`part` with only the rows `keep` (a slice: views; indices: copies)."""
    arrays = [array[keep] for array in part]
    return Part(part.names, arrays, part.marks, part.next, part.done, reader=part.reader)
