"""What the readers and companions return."""

import dataclasses
from typing import Any, Iterator, NamedTuple, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

from . import _tables
from ._time_stamps import unwrap_ticks


class Result:
    """The outputs of a whole read of one log.

    Each output is an attribute under the name the MATLAB side gives it (``inertial``,
    ``time_stamps``, ``raw``; ``temperatures``, ``time_stamps``, ``raw``; ``records``), a numpy
    array with one row per accepted frame, in file order. ``marks`` counts the rejected
    candidate frames (the MATLAB readers print one ``*`` for each).

    Iterating gives the outputs in the MATLAB order, so that
    ``inertial, time_stamps, raw = array_inertial_scan(path, 4)`` works; ``result["raw"]``
    and ``result.names`` (the output names in order) work too. ``to_pandas()`` gives a table.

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
                 *, reader: Optional[str] = None) -> None:
        self.names: Tuple[str, ...] = tuple(names)
        self.marks = int(marks)
        self.reader = reader
        for name, array in zip(self.names, arrays):
            setattr(self, name, array)

    @property
    def frames(self) -> int:
        """int: Accepted frames (K, the rows of every output)."""
        return len(getattr(self, self.names[0])) if self.names else 0

    def to_pandas(self, *, names: Optional[Sequence[str]] = None, raw: bool = False,
                  headers: bool = False, offsets: bool = False) -> Any:
        """The outputs as a pandas DataFrame, one row per frame, over the outputs' memory.

        The index is the time stamps unwrapped as int64 ticks (``unwrap_time_stamps`` in
        integers), named ``time_stamp``; for ``record14_scan``, whose frames have no time
        stamps, a RangeIndex of frame numbers from 0 named ``frame``. A Part's index starts
        afresh: its stamps unwrapped from its own first one, its frames numbered from 0
        (``export`` writes a whole log's). The columns are the values of the first output in
        frame order: ``imu{i}_{j}`` (IMU i, value j of its six) for ``array_inertial_scan``,
        ``imu{i}`` for ``array_thermal_scan``, ``value{j}`` for the others. Nothing is copied:
        each output is one block of the DataFrame, over the array's own memory
        (``numpy.shares_memory`` holds), so changing one changes the other. The one copy:
        asked for together, the raw records and the headers (both uint8) become one block,
        which pandas makes of outputs of one type.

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

        Returns
        -------
        pandas.DataFrame
            The table.

        Raises
        ------
        ImportError
            Without pandas (the ``pandas`` extra).
        ValueError
            For `names` of the wrong length or names that repeat, or an output asked for that
            this result does not hold.

        Examples
        --------
        >>> table = array_inertial_scan("log.bin", 4).to_pandas()     # doctest: +SKIP
        >>> table["imu2_5"]                                           # doctest: +SKIP
        """
        values = _tables.as_block(getattr(self, self.names[0]))
        if names is None:
            columns = _tables.value_columns(self.reader, values.shape[1])
        else:
            columns = [str(name) for name in names]
            if len(columns) != values.shape[1]:
                raise ValueError(f"names must give {values.shape[1]} names, one per value, not "
                                 f"{len(columns)}")
        blocks = [(values, columns)]
        for output, wanted in (("raw", raw), ("headers", headers), ("offsets", offsets)):
            if not wanted:
                continue
            if output not in self.names:
                raise ValueError(f"this result holds no {output} (read it with {output}=True)")
            block = _tables.as_block(getattr(self, output))
            blocks.append((block, _tables.extra_columns(output, block.shape[1])))
        ticks = None
        if "time_stamps" in self.names:
            ticks = unwrap_ticks(self.time_stamps)[0]
        return _tables.frame_table(blocks, ticks)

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
    starts in the log) when asked, with ``marks`` for the part alone. ``to_pandas()`` gives a
    table, as for a Result.

    Attributes
    ----------
    next : int
        The byte offset to pass as ``start`` for the next part.
    done : bool
        True when no frame follows: the log ended, or less than a frame is left after ``next``.
    """

    def __init__(self, names: Sequence[str], arrays: Sequence[npt.NDArray[Any]], marks: int,
                 next: int, done: bool, *, reader: Optional[str] = None) -> None:
        super().__init__(names, arrays, marks, reader=reader)
        self.next = int(next)
        self.done = bool(done)

    def _more(self) -> str:
        return f", next={self.next}, done={self.done}"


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
