"""Ranges of a log: the one parser of the forms a caller gives them in, and an export's reading of
a range in parts.

A range of frames is ``(start, stop)`` or a slice (step None or 1): frame numbers counted over
the whole read's accepted frames from 0, half open, either end None for open; ends may not be
negative, as there is no end of the log to count back from while it is read. A range of time
stamps is ``(first, last)``: unwrapped stamps (int64 ticks of the whole read), both kept, either
end None (or an infinity) for open; an end may be any real number, and one between two ticks
keeps the whole ticks inside it (first rounded up, last down). ``read``, ``summary``, ``export``
and the command line all take them through the functions here, and the core reads them
(``read_range``, log_ranges.h): which frames a range holds is decided there, never here.
"""

import math
import numbers
import operator
from typing import TYPE_CHECKING, Any, Iterator, NamedTuple, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _arguments as args
from . import _core
from ._arguments import PathArg
from ._core import FrameClock
from ._results import Part, rows_of

if TYPE_CHECKING:
    from ._index import LogIndex

INT64_MIN = -(2**63)
INT64_MAX = 2**63 - 1

# A range as export and the command line hold it: its two ends, None where it is open.
Bounds = Tuple[Optional[int], Optional[int]]


def frame_range(frames: Any) -> Tuple[int, int]:
    """`frames` as the core's [first, stop).

    Parameters
    ----------
    frames : tuple or slice
        ``(start, stop)`` or a slice with step None or 1; None ends are the log's ends.

    Returns
    -------
    tuple of int
        (first, stop): 0 for an open start, 2**63 - 1 for an open stop (and for a stop past it).

    Raises
    ------
    TypeError
        For anything but a pair or a slice, or an end that is no integer.
    ValueError
        For a step other than 1, or a negative end.
    """
    if isinstance(frames, slice):
        if frames.step not in (None, 1):
            raise ValueError("frames takes no step")
        start, stop = frames.start, frames.stop
    else:
        try:
            start, stop = frames
        except (TypeError, ValueError):
            raise TypeError("frames must be (start, stop) or a slice") from None
    ends = []
    for name, end, open_end in (("start", start, 0), ("stop", stop, INT64_MAX)):
        if end is None:
            ends.append(open_end)
            continue
        ends.append(args.whole_argument(f"frames {name}", end, 0, clamp=True))
    return ends[0], ends[1]


def stamp_range(time_stamps: Any) -> Tuple[int, int]:
    """`time_stamps` as the core's [first, last], both kept, as pandas' ``.loc`` takes them.

    Parameters
    ----------
    time_stamps : tuple
        ``(first, last)`` unwrapped ticks: integers, or any real numbers (first is rounded up
        and last down to whole ticks); None or an infinity for an open end.

    Returns
    -------
    tuple of int
        (first, last), within the int64 range: -2**63 and 2**63 - 1 for open ends.

    Raises
    ------
    TypeError
        For anything but a pair, or an end that is no real number (bools included).
    ValueError
        For a NaN end.
    """
    try:
        first, last = time_stamps
    except (TypeError, ValueError):
        raise TypeError("time_stamps must be (first, last)") from None
    return _stamp_end(first, True), _stamp_end(last, False)


def _stamp_end(value: Any, low: bool) -> int:
    """One end of a range of stamps, as a whole tick: `low` ends rounded up, high ones down."""
    if value is None:
        return INT64_MIN if low else INT64_MAX
    if isinstance(value, (bool, np.bool_)):
        raise TypeError("time stamps must be numbers, not bool")
    try:
        whole = operator.index(value)  # integers exactly, however large: no float between
    except TypeError:
        if not isinstance(value, numbers.Real):
            raise TypeError(f"time stamps must be numbers, not {type(value).__name__}") from None
        number = float(value)
        if math.isnan(number):
            raise ValueError("time stamps must not be NaN") from None
        if math.isinf(number):
            return INT64_MIN if number < 0 else INT64_MAX
        # Stamps are whole ticks: an end between two of them keeps those inside it.
        whole = math.ceil(number) if low else math.floor(number)
    return max(INT64_MIN, min(INT64_MAX, whole))


def selection(entry: args.Entry, frames: Any,
              time_stamps: Any) -> Optional[Tuple[bool, int, int]]:
    """The core's selection of a range read: (by_stamps, first, stop), or None without a range.

    Parameters
    ----------
    entry : dict
        The reader's table entry.
    frames, time_stamps
        As ``read`` takes them; at most one of them.

    Returns
    -------
    tuple or None
        (False, first, stop) for frames, (True, first, last) for stamps.

    Raises
    ------
    TypeError, ValueError
        As ``frame_range`` and ``stamp_range``; for both ranges at once, or stamps of a reader
        without them.
    """
    if frames is not None and time_stamps is not None:
        raise ValueError("give frames or time_stamps, not both")
    if frames is not None:
        return (False,) + frame_range(frames)
    if time_stamps is not None:
        if not entry["has_time_stamps"]:
            raise ValueError(f"{entry['name']}'s frames have no time stamps")
        return (True,) + stamp_range(time_stamps)
    return None


def frame_bounds(frames: object) -> Bounds:
    """`frames` checked, as ``frame_range`` takes it, with None for the ends left open.

    Parameters
    ----------
    frames : tuple, slice or None
        As ``read`` takes it; None for every frame.

    Returns
    -------
    tuple
        (start, stop or None).

    Raises
    ------
    TypeError, ValueError
        As ``frame_range``.
    """
    if frames is None:
        return None, None
    first, stop = frame_range(frames)
    return first, None if stop == INT64_MAX else stop


def time_bounds(time_stamps: object) -> Bounds:
    """`time_stamps` checked, as ``stamp_range`` takes it, with None for the ends left open.

    Parameters
    ----------
    time_stamps : tuple or None
        As ``read`` takes it; None for every frame.

    Returns
    -------
    tuple
        (first or None, last or None), whole ticks.

    Raises
    ------
    TypeError, ValueError
        As ``stamp_range``.
    """
    if time_stamps is None:
        return None, None
    first, last = stamp_range(time_stamps)
    return None if first == INT64_MIN else first, None if last == INT64_MAX else last


class Ranged(NamedTuple):
    """A piece of an export, as ``ranged_parts`` yields it.

    Attributes
    ----------
    part : Part
        Its frames.
    ticks : numpy.ndarray or None
        int64, the whole log's unwrapped time stamps of those frames (None for a reader without
        time stamps).
    first_frame : int or None
        The whole log's number of its first frame, its frames numbered on from it: known for
        the whole log and ranges of frames (the readers without time stamps), None for a piece
        of a range of time stamps, whose frames need not follow one another.
    log_bytes : int
        The log's size when the piece was read.
    seconds : numpy.ndarray or None
        float64, the frames' seconds from the log's first frame, when asked for.
    """

    part: Part
    ticks: Optional[npt.NDArray[np.int64]]
    first_frame: Optional[int]
    log_bytes: int
    seconds: Optional[npt.NDArray[np.float64]] = None


def ranged_parts(path: PathArg, reader: str, imu_count: Optional[int], *,
                 frames: Bounds, time_stamps: Bounds, raw: bool, max_frames: int,
                 tick_hz: Optional[float] = None,
                 threads: Optional[int] = None) -> Iterator[Ranged]:
    """The frames of `frames` and `time_stamps`, in pieces of at most `max_frames` frames.

    Without a range (or frames from 0 with no stop), the log is read part after part, each on
    the clock the part before leaves, and the pieces' marks add up to the whole read's. A range
    of frames is read through the log's index (built for the call) in windows of `max_frames`
    frames, each a range read of the core, and its marks are those between its first and last
    frame, as ``read(frames=...)`` gives them: each window but the last reads one frame more,
    whose marks before it count, and leaves that frame to the next window. A range of time
    stamps is read in windows of frames too, over the blocks whose stamps meet it (cut to the
    range of frames, where there is one), keeping the frames whose stamps lie in it.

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
        At most this many frames a piece.
    tick_hz : float, optional
        Also give each piece's seconds from the log's first frame.
    threads : int, optional
        As for ``read``.

    Yields
    ------
    Ranged
        The pieces in file order, at least one (which may hold no frame).
    """
    entry = args.reader_entry(reader)
    pieces = _Pieces(path, entry, args.imu_count_for(entry, imu_count), raw,
                     args.threads_argument(threads))
    first, stop = frames
    if time_stamps != (None, None):
        parts = pieces.stamps(frames, time_stamps, max_frames)
    elif first or stop is not None:
        parts = pieces.frames(first or 0, INT64_MAX if stop is None else stop, max_frames)
    else:
        parts = pieces.whole(max_frames)
    for part, size in parts:
        seconds = None if tick_hz is None else part.seconds(tick_hz)
        yield Ranged(part, part.unwrapped_time_stamps, part.first_frame, size, seconds)


class _Pieces:
    """The reads of an export's pieces, each a part and the log's size when it was read.

    The reads are _reading's, imported where they are called: _reading imports this module for
    its parser.
    """

    def __init__(self, path: PathArg, entry: args.Entry, count: int, raw: bool,
                 threads: int) -> None:
        self.path = path
        self.entry = entry
        self.count = count
        self.raw = raw
        self.threads = threads
        self.index: Optional["LogIndex"] = None

    def whole(self, max_frames: int) -> Iterator[Tuple[Part, int]]:
        """The whole log, part after part."""
        from ._reading import part_on_clock

        start: int = 0
        clock: Optional[FrameClock] = None
        while True:
            part, size = part_on_clock(self.path, self.entry, self.count, start, max_frames,
                                       self.raw, clock, self.threads)
            yield part, size
            if part.done:
                return
            start, clock = part.next, part.next_clock

    def frames(self, first: int, stop: int, max_frames: int) -> Iterator[Tuple[Part, int]]:
        """Frames [first, stop) in windows of `max_frames`."""
        end = min(stop, self._index().frames)
        window = first
        while True:
            following = min(window + max_frames, end) if window < end else window
            more = following < end
            part, size = self._range((False, window, following + 1 if more else following))
            if more:
                part = rows_of(part, slice(0, following - window))
            yield part, size
            if not more:
                return
            window = following

    def stamps(self, frames: Bounds, time_stamps: Bounds,
               max_frames: int) -> Iterator[Tuple[Part, int]]:
        """The frames whose stamps lie in `time_stamps` and, with frames, in their range.

        The frames the index says can hold them (the core's selection_frames), cut to the range
        of frames, are read in windows of `max_frames` frames, each a frame range of the core on
        the log's clock, and of each window the frames whose unwrapped stamps lie in the range
        are kept: no more than a window is held at once, however wide the range. Their marks,
        those between the first and the last frame kept as ``read(time_stamps=...)`` counts
        them, are the core's summary of that stretch, given with the last piece.
        """
        low, high = time_stamps
        low = INT64_MIN if low is None else low
        high = INT64_MAX if high is None else high
        from ._index import core_index

        span_first, span_stop = _core.selection_frames(core_index(self._index()), True, low,
                                                       high)
        first, stop = frames
        span_first = max(span_first, first or 0)
        span_stop = min(span_stop, INT64_MAX if stop is None else stop)
        held: Optional[Tuple[Part, int]] = None
        kept: Optional[Tuple[int, int]] = None  # the first and last frame kept
        window = span_first
        while window < span_stop or held is None:
            following = min(window + max_frames, span_stop)
            part, size = self._range((False, window, following))
            ticks = part.unwrapped_time_stamps
            rows = np.flatnonzero((ticks >= low) & (ticks <= high)) if ticks is not None \
                else np.empty(0, np.intp)
            piece = rows_of(part, rows)
            piece.marks = 0
            if rows.size:
                last = window + int(rows[-1])
                kept = (window + int(rows[0]) if kept is None else kept[0], last)
            if rows.size or held is None:
                if held is not None:
                    yield held
                held = (piece, size)
            if following >= span_stop:
                break
            window = following
        piece, size = held
        if kept is not None:
            piece.marks = self._marks_between(*kept)
        yield piece, size

    def _marks_between(self, first: int, last: int) -> int:
        """The rejected candidates between frames `first` and `last` of the whole read."""
        from ._index import core_index

        answer = _core.summary(args.encode_path(self.path), self.entry["name"], self.count,
                               core_index(self._index()), False, first, last + 1, self.threads)
        args.raise_if_failed(answer, self.path)
        return int(answer.marks)

    def _range(self, chosen: Tuple[bool, int, int]) -> Tuple[Part, int]:
        from ._reading import range_part

        return range_part(self.path, self.entry, self.count, self.raw, False, False, chosen,
                          self._index(), self.threads)

    def _index(self) -> "LogIndex":
        """The index the ranges are read through, built for the call as ``read`` builds one."""
        from ._index import index_for

        if self.index is None:
            self.index = index_for(self.path, self.entry, self.count, None)
        return self.index
