"""What the readers and companions return."""

import collections
import dataclasses

import numpy as np


class Result:
    """The outputs of a whole read of one log.

    Each output is an attribute under the name the MATLAB side gives it (``inertial``,
    ``time_stamps``, ``raw``; ``temperatures``, ``time_stamps``, ``raw``; ``records``), a numpy
    array with one row per accepted frame, in file order. ``marks`` counts the rejected
    candidate frames (the MATLAB readers print one ``*`` for each).

    Iterating gives the outputs in the MATLAB order, so that
    ``inertial, time_stamps, raw = array_inertial_scan(path, 4)`` works; ``result["raw"]``
    and ``result.names`` (the output names in order) work too.

    Attributes
    ----------
    names : tuple of str
        The output names, in order.
    marks : int
        Rejected candidate frames.
    """

    def __init__(self, names, arrays, marks):
        self.names = tuple(names)
        self.marks = int(marks)
        for name, array in zip(self.names, arrays):
            setattr(self, name, array)

    @property
    def frames(self):
        """int: Accepted frames (K, the rows of every output)."""
        return len(getattr(self, self.names[0])) if self.names else 0

    def __getitem__(self, name):
        if name not in self.names:
            raise KeyError(name)
        return getattr(self, name)

    def __iter__(self):
        return (getattr(self, name) for name in self.names)

    def __len__(self):
        return len(self.names)

    def __repr__(self):
        shapes = ", ".join(f"{n}={describe(getattr(self, n))}" for n in self.names)
        return f"{type(self).__name__}({shapes}, marks={self.marks}{self._more()})"

    def _more(self):
        return ""


class Part(Result):
    """The outputs of a part of a log, as ``read`` returns it.

    The reader's outputs for the frames of the part (``raw`` left out when asked), then
    ``headers`` (K x 3 uint8: frame bytes 1 to 3) and ``offsets`` (K int64: where each frame
    starts in the log) when asked, with ``marks`` for the part alone.

    Attributes
    ----------
    next : int
        The byte offset to pass as ``start`` for the next part.
    done : bool
        True when no frame follows: the log ended, or less than a frame is left after ``next``.
    """

    def __init__(self, names, arrays, marks, next, done):
        super().__init__(names, arrays, marks)
        self.next = int(next)
        self.done = bool(done)

    def _more(self):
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
    """

    bytes: int
    frame_length: int
    frames: int
    marks: int
    rejected: np.ndarray
    tail_bytes: int
    first_time_stamp: object
    last_time_stamp: object


Guess = collections.namedtuple(
    "Guess", ["reader", "imu_count", "frame_length", "fraction", "tie", "offset"])
Guess.__doc__ = """A reader (and IMU count) that fits a log, as ``guess`` lists it.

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


def describe(array):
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
