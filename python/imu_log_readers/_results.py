"""What the readers and companions return."""

import dataclasses
import math
import numbers
import warnings
from typing import Any, Iterator, List, NamedTuple, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

from . import _arrow, _core, _description, _tables
from ._core import FrameClock


# Where a read's stamps unwrap from: a range of time stamps unwraps each stamp into its bounds
# (log_ranges.h); every other read goes on from the stamp before its first frame.
StampBasis = Tuple[bool, int, int]
ON_CLOCK: StampBasis = (False, 0, 0)


class Result:
    """The outputs of a whole read of one log.

    Each output is an attribute under the name the MATLAB side gives it (``inertial``,
    ``time_stamps``, ``raw``; ``temperatures``, ``time_stamps``, ``raw``; ``records``), a numpy
    array with one row per accepted frame, in file order. ``marks`` counts the rejected
    candidate frames (the MATLAB readers print one ``*`` for each).

    Iterating gives the outputs in the MATLAB order, so that
    ``inertial, time_stamps, raw = array_inertial_scan(path, 4)`` works; ``result["raw"]``
    and ``result.names`` (the output names in order) work too. ``to_pandas()`` gives a table.

    Every frame of a log has one number and one unwrapped time stamp, those of the whole read,
    on whichever path it is read: ``first_frame`` is the whole read's number (from 0) of the
    first frame here, and ``unwrapped_time_stamps`` the whole read's unwrapped stamps of these
    frames.

    Attributes
    ----------
    names : tuple of str
        The output names, in order.
    marks : int
        Rejected candidate frames.
    reader : str or None
        The reader that read it (None for a Result made by hand); it names the table's columns.
    """

    # The outputs a Result may hold; each one has only those its reader gives (``names``).
    inertial: npt.NDArray[Any]
    temperatures: npt.NDArray[Any]
    records: npt.NDArray[np.int32]
    time_stamps: npt.NDArray[np.uint32]
    raw: npt.NDArray[np.uint8]
    headers: npt.NDArray[np.uint8]
    offsets: npt.NDArray[np.int64]

    def __init__(self, names: Sequence[str], arrays: Sequence[npt.NDArray[Any]], marks: int,
                 *, reader: Optional[str] = None, clock: Optional[FrameClock] = None,
                 next_clock: Optional[FrameClock] = None,
                 stamp_basis: StampBasis = ON_CLOCK) -> None:
        self.names: Tuple[str, ...] = tuple(names)
        self.marks = int(marks)
        self.reader = reader
        # The log read, when known: its description gives to_pandas(scaled=True) its units.
        self.source: Optional[Any] = None
        self._next_clock = next_clock
        # The clock at the first frame, as the core gave it with the read: what the frames'
        # numbers and unwrapped stamps count on, and where seconds count from. A Result made by
        # hand holds the frames of a log from its start.
        if clock is None:
            clock = _core.clock_at_start()
        self._clock = clock if clock.known else None
        self._stamp_basis = stamp_basis
        self._first_frame = None if self._clock is None else self._clock.frame
        self._unwrapped: Optional[npt.NDArray[np.int64]] = None
        for name, array in zip(self.names, arrays):
            setattr(self, name, array)

    @property
    def frames(self) -> int:
        """int: Accepted frames (K, the rows of every output)."""
        return len(getattr(self, self.names[0])) if self.names else 0

    @property
    def next_clock(self) -> Optional[FrameClock]:
        """FrameClock or None: Where the whole log's count stands after these frames: the clock
        to read on from ``next``. A whole read works it out when it is first asked for."""
        if self._next_clock is None and self._clock is not None:
            stamps = self.time_stamps if "time_stamps" in self.names else None
            self._next_clock = _core.clock_after(self._clock, stamps, self.frames)
        return self._next_clock

    @property
    def first_frame(self) -> Optional[int]:
        """int or None: The whole read's number (from 0) of the first frame here, or of the
        frame that would come next when there is none; None where the log's count at the
        read's start is not known (a bare ``start`` past 0, read without ``clock`` or
        ``index``)."""
        return self._first_frame

    @property
    def unwrapped_time_stamps(self) -> Optional[npt.NDArray[np.int64]]:
        """numpy.ndarray or None: int64, the whole read's unwrapped time stamps of these frames
        (the core unwraps them from the log's first frame on, whichever part this is); None for
        ``record14_scan``, whose frames have none, and where the log's count is not known."""
        if self._unwrapped is None and self._clock is not None and "time_stamps" in self.names:
            by_stamps, first, last = self._stamp_basis
            self._unwrapped = _core.unwrapped_stamps(self._clock, self.time_stamps, by_stamps,
                                                     first, last)
        return self._unwrapped

    def seconds(self, tick_hz: float) -> npt.NDArray[np.float64]:
        """The frames' times in seconds from the log's first frame, at `tick_hz` ticks a second.

        Parameters
        ----------
        tick_hz : float
            The time stamps' ticks a second: a positive finite number.

        Returns
        -------
        numpy.ndarray
            float64, (unwrapped stamp - the log's first unwrapped stamp) / tick_hz per frame.

        Raises
        ------
        TypeError, ValueError
            For a rate that is no positive finite number; for a reader without time stamps, or
            a part whose place on the log's count is not known.
        """
        hz = tick_rate_argument(tick_hz)
        ticks = self._known_stamps("seconds")
        assert self._clock is not None
        return _core.seconds(self._clock, ticks, hz)

    def _known_stamps(self, what: str) -> npt.NDArray[np.int64]:
        """The unwrapped stamps, or the ValueError that says why `what` cannot have them."""
        if "time_stamps" not in self.names:
            raise ValueError(f"{what} needs time stamps, which {self.reader or 'these'} frames "
                             "do not have")
        ticks = self.unwrapped_time_stamps
        if ticks is None:
            raise ValueError(unknown_clock_message(what))
        return ticks

    def to_pandas(self, *, names: Optional[Sequence[str]] = None, raw: bool = False,
                  headers: bool = False, offsets: bool = False,
                  tick_hz: Optional[float] = None, scaled: Any = False) -> Any:
        """The outputs as a pandas DataFrame, one row per frame, over the outputs' memory.

        The index is the whole read's unwrapped time stamps as int64 ticks
        (``unwrapped_time_stamps``), named ``time_stamp``, for every part as for the whole log;
        for ``record14_scan``, whose frames have no time stamps, the whole read's frame numbers
        (``first_frame`` on), named ``frame``. With `tick_hz`, the index is the frames' times
        from the log's first frame instead: a TimedeltaIndex named ``time``. The columns are
        the values of the first output in frame order: ``imu{i}_{j}`` (IMU i, value j of its
        six) for ``array_inertial_scan``, ``imu{i}`` for ``array_thermal_scan``, ``value{j}``
        for the others. Nothing is copied: each output is one block of the DataFrame, over the
        array's own memory (``numpy.shares_memory`` holds), so changing one changes the other.
        The one copy: asked for together, the raw records and the headers (both uint8) become
        one block, which pandas makes of outputs of one type.

        Parameters
        ----------
        names : sequence of str, optional
            Names for the value columns instead (as many as there are values per frame).
        raw : bool, optional
            Add the raw records, one uint8 column per byte, ``raw0`` ... (default False).
        headers : bool, optional
            Add a Part's ``headers``, ``header0`` to ``header2`` (read with ``headers=True``).
        offsets : bool, optional
            Add a Part's ``offsets`` as the int64 column ``offset`` (read with
            ``offsets=True``).
        tick_hz : float, optional
            The time stamps' ticks a second: index the rows by their time from the log's first
            frame.
        scaled : bool or Description, optional
            True: the value columns in units, float64 ``raw * scale + offset``, as the log's
            description says (``describe``; a result of ``read`` or a reader knows its log),
            and named as it names them; or the ``Description`` to take them from. Default
            False: the raw integers (or floats) as read, over their memory.

        Returns
        -------
        pandas.DataFrame
            The table.

        Raises
        ------
        ImportError
            Without pandas (the ``pandas`` extra).
        ValueError
            For `names` of the wrong length or names that repeat, an output asked for that
            this result does not hold, a rate that is no positive finite number or one given
            for a reader without stamps, or a part whose place on the log's count is not known
            (read it with ``clock=`` or ``index=``).

        Examples
        --------
        >>> table = array_inertial_scan("log.bin", 4).to_pandas()     # doctest: +SKIP
        >>> table["imu2_5"]                                           # doctest: +SKIP
        """
        blocks = [(block, columns)
                  for _, block, columns in self._blocks(names, raw, headers, offsets, scaled)]
        if tick_hz is not None:
            return _tables.frame_table(blocks, seconds=self.seconds(tick_hz))
        if "time_stamps" in self.names:
            return _tables.frame_table(blocks, ticks=self._known_stamps("to_pandas"))
        if self.first_frame is None:
            raise ValueError(unknown_clock_message("to_pandas"))
        return _tables.frame_table(blocks, first_frame=self.first_frame)

    def to_arrow(self, *, values: str = "columns", names: Optional[Sequence[str]] = None,
                 raw: bool = False, headers: bool = False, offsets: bool = False,
                 tick_hz: Optional[float] = None) -> Any:
        """The outputs as a pyarrow Table, one row per frame, over the outputs' memory where
        Arrow's layout allows it.

        The columns are those of ``to_pandas`` with its index first: ``time_stamp``, the whole
        read's unwrapped time stamps (int64 ticks), or for ``record14_scan`` ``frame``, the
        whole read's frame numbers (int64); with `tick_hz`, ``seconds`` (float64, from the
        log's first frame) after it; then the values, named as ``to_pandas`` names them, and
        the outputs asked for. The stamps and the offsets are Arrow arrays over the arrays'
        own memory. With ``values="list"``, each output of several values per frame is one
        column of fixed-size lists under the output's name (``inertial``, ``raw``, ...; for
        example ``fixed_size_list<int16>[24]`` for four IMUs), over the output's own memory
        too; with ``values="columns"`` (the default) each value is a column of its own, which
        Arrow stores contiguously: those columns are copies.

        Parameters
        ----------
        values : str, optional
            ``"columns"`` (default) or ``"list"``.
        names : sequence of str, optional
            Names for the value columns instead (``values="columns"`` only).
        raw, headers, offsets : bool, optional
            Add these outputs, as for ``to_pandas``.
        tick_hz : float, optional
            The time stamps' ticks a second: add the ``seconds`` column.

        Returns
        -------
        pyarrow.Table
            The table; the memory it shares keeps the arrays alive.

        Raises
        ------
        ImportError
            Without pyarrow (the ``parquet`` extra).
        TypeError, ValueError
            As ``to_pandas`` raises them, and for `values` other than ``"columns"`` or
            ``"list"``.

        Examples
        --------
        >>> table = array_inertial_scan("log.bin", 4).to_arrow(values="list")  # doctest: +SKIP
        >>> table.column("inertial").type                                     # doctest: +SKIP
        FixedSizeListType(fixed_size_list<item: int16>[24])
        """
        as_lists = _arrow.value_layout_argument(values)
        if as_lists and names is not None:
            raise ValueError("names name the value columns: a list column takes the output's "
                             "name (values='columns' for names)")
        blocks = self._blocks(names, raw, headers, offsets)
        leading: _arrow.Leading
        if "time_stamps" in self.names:
            leading = [(_tables.TIME_INDEX_NAME, self._known_stamps("to_arrow"))]
            if tick_hz is not None:
                leading.append((_tables.SECONDS_COLUMN, self.seconds(tick_hz)))
        else:
            if tick_hz is not None:
                self.seconds(tick_hz)  # raises: no stamps to count seconds from
            if self.first_frame is None:
                raise ValueError(unknown_clock_message("to_arrow"))
            first = self.first_frame
            leading = [(_tables.FRAME_INDEX_NAME,
                        np.arange(first, first + self.frames, dtype=np.int64))]
        return _arrow.table(leading, blocks, as_lists=as_lists)

    def _blocks(self, names: Optional[Sequence[str]], raw: bool, headers: bool,
                offsets: bool, scaled: Any = False
                ) -> List[Tuple[str, npt.NDArray[Any], List[str]]]:
        """(output name, block of one row per frame, column names) of the values (in units
        where `scaled` asks, as ``to_pandas`` takes it) and of each output asked for: the
        columns of a table."""
        values = _tables.as_block(getattr(self, self.names[0]))
        described = _description.scaled_description(self.source, scaled, self.reader,
                                                    values.shape[1])
        if described is not None:
            values = described.scaled(values)
        if names is None and described is not None:
            columns = list(described.names)
        elif names is None:
            columns = _tables.value_columns(self.reader, values.shape[1])
        else:
            columns = [str(name) for name in names]
            if len(columns) != values.shape[1]:
                raise ValueError(f"names must give {values.shape[1]} names, one per value, not "
                                 f"{len(columns)}")
        blocks = [(self.names[0], values, columns)]
        for output, wanted in (("raw", raw), ("headers", headers), ("offsets", offsets)):
            if not wanted:
                continue
            if output not in self.names:
                raise ValueError(f"this result holds no {output} (read it with {output}=True)")
            block = _tables.as_block(getattr(self, output))
            blocks.append((output, block, _tables.extra_columns(output, block.shape[1])))
        return blocks

    def __getitem__(self, name: str) -> npt.NDArray[Any]:
        if name not in self.names:
            raise KeyError(name)
        array: npt.NDArray[Any] = getattr(self, name)
        return array

    def __iter__(self) -> Iterator[npt.NDArray[Any]]:
        return (getattr(self, name) for name in self.names)

    def __len__(self) -> int:
        return len(self.names)

    def __repr__(self) -> str:
        shapes = ", ".join(f"{n}={describe(getattr(self, n))}" for n in self.names)
        return f"{type(self).__name__}({shapes}, marks={self.marks}{self._more()})"

    def _more(self) -> str:
        return ""


class Part(Result):
    """The outputs of a part of a log, as ``read`` returns it.

    The reader's outputs for the frames of the part (``raw`` left out when asked), then
    ``headers`` (K x 3 uint8: frame bytes 1 to 3) and ``offsets`` (K int64: where each frame
    starts in the log) when asked, with ``marks`` for the part alone. ``first_frame`` and
    ``unwrapped_time_stamps`` are the whole read's, as for a Result: known for a part read from
    the log's start, with ``clock=`` the ``next_clock`` of the part before, with ``index=`` from
    an index block's start, as a planned part or as a range. ``to_pandas()`` gives a table, as
    for a Result.

    Attributes
    ----------
    next : int
        The byte offset to pass as ``start`` for the next part.
    done : bool
        True when no frame follows: the log ended, or less than a frame is left after ``next``.
    next_clock : FrameClock
        The log's count at ``next``: ``read(..., start=part.next, clock=part.next_clock)``
        numbers and unwraps the next part's frames as the whole read does.
    """

    def __init__(self, names: Sequence[str], arrays: Sequence[npt.NDArray[Any]], marks: int,
                 next: int, done: bool, *, reader: Optional[str] = None,
                 clock: Optional[FrameClock] = None, next_clock: Optional[FrameClock] = None,
                 stamp_basis: StampBasis = ON_CLOCK) -> None:
        super().__init__(names, arrays, marks, reader=reader, clock=clock,
                         next_clock=next_clock, stamp_basis=stamp_basis)
        self.next = int(next)
        self.done = bool(done)

    def _more(self) -> str:
        return f", next={self.next}, done={self.done}"


def rows_of(part: Part, keep: Any) -> Part:
    """Some rows of `part` (a slice: views; indices: copies), on its clock.

    The rows keep their unwrapped stamps and, where `keep` is a slice of frames that follow one
    another (no range of stamps), their frame numbers; elsewhere the piece's first frame number
    is not known. The clock is the part's: seconds count from the log's first frame as long as
    it has one, which every clock past the log's first frame has, or the rows keep the part's
    first row.

    Parameters
    ----------
    part : Part
        The part.
    keep : slice or numpy.ndarray
        The rows.

    Returns
    -------
    Part
        The rows; ``next``, ``done`` and ``marks`` are the part's.
    """
    names = part.names
    piece = Part(names, [part[n][keep] for n in names], part.marks, part.next, part.done,
                 reader=part.reader, next_clock=part._next_clock, stamp_basis=part._stamp_basis)
    piece._clock = part._clock
    ticks = part.unwrapped_time_stamps
    piece._unwrapped = None if ticks is None else ticks[keep]
    consecutive = isinstance(keep, slice) and not part._stamp_basis[0]
    if part.first_frame is None or not consecutive:
        piece._first_frame = None
    else:
        piece._first_frame = part.first_frame + range(part.frames)[keep].start
    return piece


def deprecated_stamp(owner: object, name: str, now: str) -> Optional[int]:
    """The value of `owner`'s field `now`, read under its deprecated name `name` (a stamp's old
    name, kept one release), with the DeprecationWarning that points at the caller of the
    property that called this."""
    warnings.warn(f"{type(owner).__name__}.{name} is deprecated: use "
                  f"{type(owner).__name__}.{now} (the same unwrapped stamp; raw stamps are "
                  f"named *_time_stamp, as info's)", DeprecationWarning, stacklevel=3)
    value: Optional[int] = getattr(owner, now)
    return value


def unknown_clock_message(what: str) -> str:
    """Why `what` cannot number a part's frames or unwrap its stamps, and the ways out."""
    return (f"{what} needs the part's place on the log's count, which a bare start past 0 does "
            "not give: read the part with clock= (the next_clock of the part before) or index= "
            "(from a block's start), or as a planned part (clock=part.clock)")


def tick_rate_argument(tick_hz: object) -> float:
    """`tick_hz` checked: the time stamps' ticks a second, as the core takes it.

    Parameters
    ----------
    tick_hz : float
        A positive finite real number (any integer or float type; not a bool).

    Returns
    -------
    float
        The rate.

    Raises
    ------
    TypeError
        When it is no real number.
    ValueError
        When it is not positive and finite.
    """
    if isinstance(tick_hz, (bool, np.bool_)) or not isinstance(tick_hz, numbers.Real):
        raise TypeError(f"tick_hz must be a number of ticks a second, not "
                        f"{type(tick_hz).__name__}")
    try:
        hz = float(tick_hz)
    except OverflowError:
        hz = math.inf
    if not _core.tick_rate_valid(hz):
        raise ValueError("tick_hz should be a positive finite number of ticks a second")
    return hz


def in_seconds(duration: Optional[int], median_step: Optional[float],
               tick_hz: Optional[float]) -> Tuple[Optional[float], Optional[float]]:
    """A duration and a median step in ticks as seconds at `tick_hz` (checked already): None
    without a rate, or where the ticks are None.

    Parameters
    ----------
    duration : int or None
        Ticks.
    median_step : float or None
        Ticks.
    tick_hz : float or None
        Ticks a second.

    Returns
    -------
    tuple
        (duration_seconds, median_step_seconds).
    """
    if tick_hz is None:
        return None, None
    return (None if duration is None else duration / tick_hz,
            None if median_step is None else median_step / tick_hz)


@dataclasses.dataclass(frozen=True, eq=False)
class Info:
    """What a whole read of a log would find, without keeping its frames (``info``).

    Attributes
    ----------
    bytes : int
        The log's size.
    frame_length : int
        L, the bytes of one frame for the reader and IMU count.
    frames : int
        Frames a whole read accepts.
    marks : int
        Rejected candidates (marks) of a whole read.
    rejected : numpy.ndarray
        S x 3 int64, one row per run of rejected candidates in file order: the offset of the
        run's first candidate, the bytes from there to the next accepted frame (or to the end of
        the log), and the run's marks.
    tail_bytes : int
        Bytes at the end that no frame could complete.
    first_time_stamp, last_time_stamp : int or None
        The first and last accepted frames' time stamps; None without frames, and for
        ``record14_scan``, whose frames have none.
    first_unwrapped, last_unwrapped : int or None
        The same stamps unwrapped, as ``unwrap_time_stamps`` gives them on the whole read.
    wraps : int or None
        Times the stamps started again at 0 in between.
    duration : int or None
        last_unwrapped - first_unwrapped, in ticks.
    median_step : float or None
        The median step between neighbouring stamps (None with fewer than two).
    gaps : int or None
        Steps larger than 1.5 times the median step.
    fraction : float
        The share of the log's bytes inside accepted frames: near 1 for the right reader and
        IMU count.
    duration_seconds, median_step_seconds : float or None
        With ``tick_hz``: ``duration`` and ``median_step`` in seconds.
    """

    bytes: int
    frame_length: int
    frames: int
    marks: int
    rejected: npt.NDArray[np.int64]
    tail_bytes: int
    first_time_stamp: Optional[int]
    last_time_stamp: Optional[int]
    first_unwrapped: Optional[int] = None
    last_unwrapped: Optional[int] = None
    wraps: Optional[int] = None
    duration: Optional[int] = None
    median_step: Optional[float] = None
    gaps: Optional[int] = None
    fraction: float = 1.0
    duration_seconds: Optional[float] = None
    median_step_seconds: Optional[float] = None


class Guess(NamedTuple):
    """A reader (and IMU count) that fits a log, as ``guess`` lists it.

    Attributes
    ----------
    reader : str
        The reader's name.
    imu_count : int or None
        The IMU count; None for the readers that take none.
    frame_length : int
        The frame length they read.
    fraction : float
        Of the window's bytes, the fraction inside the evidence frames: accepted frames that lie
        back to back with another.
    tie : bool
        True when another guess of the list has the same frame length.
    offset : int
        Where the window the guesses come from starts, the same in every guess.
    """

    reader: str
    imu_count: Optional[int]
    frame_length: int
    fraction: float
    tie: bool
    offset: int


def describe(array: object) -> str:
    """An output as its repr shows it: dtype and shape.

    Parameters
    ----------
    array : numpy.ndarray
        The output.

    Returns
    -------
    str
        For example ``<int16 199x24>``.
    """
    if isinstance(array, np.ndarray):
        return f"<{array.dtype} {'x'.join(map(str, array.shape)) or 'scalar'}>"
    return repr(array)
