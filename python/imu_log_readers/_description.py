"""A log's description: the layout and units its bytes do not record, written once beside it.

A log holds no reader name, IMU count, tick rate, channel names or units. ``describe`` writes
them to a small JSON file beside the log, ``LOG.imu-log.json`` (the log's whole name with that
suffix, so ``run.bin`` and ``run.dat`` in one folder keep their own), only when asked. Every
function that takes a reader and an IMU count takes them from that file when the caller gives
none, before any guess, and says so with a ``DescribedLayoutWarning``; a reader given that is
not the described one leaves the description out. The file is plain JSON that MATLAB/Octave's
``imu_log_describe`` reads and writes too:

    {"imu_log_description": 1, "reader": "array_inertial_scan", "imu_count": 2,
     "tick_hz": 1000.0, "names": [...], "units": [...], "scale": [...], "offset": [...]}

``names``, ``units``, ``scale`` and ``offset`` hold one entry per value column of the reader
(6N, N, 6 or 14), in the order of the table's columns; a value in units is
``raw * scale + offset``. ``tick_hz`` may be null.
"""

import dataclasses
import json
import math
import os
import warnings
from typing import Any, List, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

from . import _arguments as args
from . import _core, _tables
from ._arguments import PathArg

SUFFIX = ".imu-log.json"
# The key that marks the file as a description, with the version of its fields.
MARK = "imu_log_description"
VERSION = 1


class DescribedLayoutWarning(UserWarning):
    """The reader or IMU count was not given: the log is read as its description says."""


@dataclasses.dataclass(frozen=True)
class Description:
    """What ``LOG.imu-log.json`` says of a log.

    Attributes
    ----------
    reader : str
        The reader.
    imu_count : int or None
        The IMU count, for the array readers.
    tick_hz : float or None
        The time stamps' ticks a second.
    names, units : tuple of str
        One per value column.
    scale, offset : tuple of float
        One per value column: a value in units is ``raw * scale + offset``.
    path : str
        The file it was read from or written to.
    """

    reader: str
    imu_count: Optional[int]
    tick_hz: Optional[float]
    names: Tuple[str, ...]
    units: Tuple[str, ...]
    scale: Tuple[float, ...]
    offset: Tuple[float, ...]
    path: str

    def scaled(self, values: npt.NDArray[Any]) -> npt.NDArray[np.float64]:
        """Values of the reader's first output (K, C) in units, as float64."""
        block = _tables.as_block(np.asarray(values))
        scaled: npt.NDArray[np.float64] = block * np.asarray(self.scale) + np.asarray(self.offset)
        return scaled


def description_path(path: PathArg) -> str:
    """The description file of the log `path`: its name with ``.imu-log.json`` added."""
    return os.fsdecode(args.encode_path(path)) + SUFFIX


def channel_count(reader: str, imu_count: Optional[int]) -> int:
    """The value columns of a reader's frames (6N, N, 6 or 14)."""
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count)
    return {"array_inertial_scan": 6 * count, "array_thermal_scan": count,
            "single_float_scan": 6}.get(reader, 14)


def describe(path: PathArg, reader: str, imu_count: Optional[int] = None, *,
             tick_hz: Optional[float] = None, names: Optional[Sequence[str]] = None,
             units: Optional[Sequence[str]] = None, scale: Optional[Sequence[float]] = None,
             offset: Optional[Sequence[float]] = None) -> Description:
    """Writes the description of the log `path` beside it, ``LOG.imu-log.json``.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log (it need not exist yet).
    reader : str
        Its reader.
    imu_count : int, optional
        Its IMU count, for the array readers.
    tick_hz : float, optional
        The time stamps' ticks a second.
    names, units : sequence of str, optional
        One per value column; or, for ``array_inertial_scan``, six (one per value of an IMU,
        the same for every IMU, names then prefixed ``imu{i}_``); or one unit for all. Default:
        the table's column names, no units.
    scale, offset : sequence of float, optional
        The same way: one per column, six, or one for all. Default 1 and 0.

    Returns
    -------
    Description
        What was written.

    Raises
    ------
    TypeError, ValueError
        For a wrong reader or count, lists of the wrong length, numbers that are not finite.
    OSError
        When the file cannot be written.
    """
    entry = args.reader_entry(reader)
    count = args.imu_count_for(entry, imu_count) if entry["takes_imu_count"] else None
    width = channel_count(reader, count)
    if tick_hz is not None:
        from ._results import tick_rate_argument  # which imports this module

        tick_hz = tick_rate_argument(tick_hz)
    default_names = _tables.value_columns(reader, width)
    found = Description(
        reader=entry["name"], imu_count=count, tick_hz=tick_hz,
        names=tuple(_spread("names", names, width, reader, default_names, str, prefix=True)),
        units=tuple(_spread("units", units, width, reader, [""] * width, str)),
        scale=tuple(_spread("scale", scale, width, reader, [1.0] * width, _finite)),
        offset=tuple(_spread("offset", offset, width, reader, [0.0] * width, _finite)),
        path=description_path(path))
    if len(set(found.names)) != width:
        raise ValueError("names must differ from one another")
    text = json.dumps({MARK: VERSION, "reader": found.reader, "imu_count": found.imu_count,
                       "tick_hz": found.tick_hz, "names": list(found.names),
                       "units": list(found.units), "scale": list(found.scale),
                       "offset": list(found.offset)}, indent=1)
    # Written whole under another name, then renamed: a reader never meets half a file.
    temporary = found.path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(text + "\n")
    os.replace(temporary, found.path)
    return found


def _finite(value: Any) -> float:
    number = float(value)
    if not math.isfinite(number):
        raise ValueError(f"not a finite number: {value!r}")
    return number


def _spread(name: str, given: Optional[Sequence[Any]], width: int, reader: str,
            default: List[Any], convert: Any, prefix: bool = False) -> List[Any]:
    """`given` as one entry per column: as many as columns, six per IMU, or one for all."""
    if given is None:
        return default
    items: List[Any]
    if isinstance(given, (str, bytes)):
        items = [given]
    else:
        try:
            items = list(given)
        except TypeError:  # one number for all
            items = [given]
    try:
        values = [convert(value) for value in items]
    except (TypeError, ValueError) as error:
        raise ValueError(f"{name}: {error}") from None
    if len(values) == width:
        return values
    if reader == "array_inertial_scan" and len(values) == 6 and width:
        if prefix:
            return [f"imu{i}_{value}" for i in range(width // 6) for value in values]
        return values * (width // 6)
    if len(values) == 1 and not prefix:
        return values * width
    allowed = f"{width}" + (" or 6" if reader == "array_inertial_scan" else "") + \
        ("" if prefix else " or 1")
    raise ValueError(f"{name} must give {allowed} entries for {reader}, not {len(values)}")


def description(path: PathArg) -> Optional[Description]:
    """The description beside the log `path` (``LOG.imu-log.json``), or None without one.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.

    Returns
    -------
    Description or None
        What the file says.

    Raises
    ------
    ValueError
        When the file is there but is no description this package can take.
    """
    name = description_path(path)
    try:
        with open(name, encoding="utf-8") as source:
            text = source.read()
    except FileNotFoundError:
        return None
    try:
        fields = json.loads(text)
        if not isinstance(fields, dict) or fields.get(MARK) != VERSION:
            raise ValueError(f"no {MARK!r}: {VERSION} in it")
        reader = fields["reader"]
        imu_count = fields.get("imu_count")
        width = channel_count(reader, imu_count)
        entry = args.reader_entry(reader)
        tick_hz = fields.get("tick_hz")

        def column(key: str, default: Any, convert: Any) -> Tuple[Any, ...]:
            values = fields.get(key)
            if values is None:
                return tuple([default] * width) if not callable(default) else tuple(default())
            if not isinstance(values, list) or len(values) != width:
                raise ValueError(f"{key} must list {width} entries")
            return tuple(convert(value) for value in values)

        return Description(
            reader=entry["name"],
            imu_count=imu_count if entry["takes_imu_count"] else None,
            tick_hz=None if tick_hz is None else _finite(tick_hz),
            names=column("names", lambda: _tables.value_columns(reader, width), str),
            units=column("units", "", str), scale=column("scale", 1.0, _finite),
            offset=column("offset", 0.0, _finite), path=name)
    except (ValueError, TypeError, KeyError) as error:
        raise ValueError(f"{name} is no description of a log: {error}") from None


def layout(path: Any, reader: Any, imu_count: Any) -> Tuple[Any, Any, Optional[str]]:
    """The reader and IMU count a call on `path` takes: as given, the rest from the log's
    description when it has one (with a ``DescribedLayoutWarning``), else still None.

    The rule is the core's (take_described_layout, which both faces call): a missing reader,
    or a missing count of the described reader, is taken from the description; what the caller
    gives always wins, and a reader other than the described one leaves it out. Arguments the
    call itself will refuse are left to it.

    Returns
    -------
    tuple
        (reader, imu_count, the description's file when it was taken, else None).

    Raises
    ------
    ValueError
        When the description is there but names no layout.
    """
    if reader is not None and (not isinstance(reader, str) or reader not in args.READERS
                               or imu_count is not None
                               or not args.READERS[reader]["takes_imu_count"]):
        return reader, imu_count, None
    if not isinstance(path, (str, bytes, os.PathLike)):
        return reader, imu_count, None
    given = -1
    if imu_count is not None:
        try:
            given = args.integer_argument("imu_count", imu_count)
        except TypeError:
            return reader, imu_count, None
        if not 0 <= given <= 255:
            return reader, imu_count, None
    try:
        encoded = args.encode_path(path)
    except ValueError:
        return reader, imu_count, None
    name = description_path(path)
    try:
        found = _core.described_layout(encoded, reader, given)
    except ValueError as error:
        raise ValueError(f"{name} {error}") from None
    if found is None:
        return reader, imu_count, None
    taken_reader, taken_count = found
    count = None if taken_count < 0 else taken_count
    count_text = "" if count is None else f" with {count} IMUs"
    warnings.warn(DescribedLayoutWarning(
        f"reading {os.fsdecode(path)} as {taken_reader}{count_text}, as its description {name} "
        "says"), stacklevel=args.outside_stacklevel())
    return taken_reader, count, name


def scaled_description(path: Optional[PathArg], scaled: object, reader: Optional[str],
                       width: int) -> Optional[Description]:
    """The description that `scaled=` of a table or an export asks for: None for False, the
    log's own for True (ValueError when it has none), or the Description given; refused
    (ValueError) when it is not of `reader`'s frames of `width` values."""
    if isinstance(scaled, Description):
        found: Optional[Description] = scaled
    elif not args.flag_argument("scaled", scaled):
        return None
    else:
        found = description(path) if path is not None else None
    if found is None:
        raise ValueError("scaled=True needs the log's description (imu_log_readers.describe, "
                         "or imu-log describe), or a Description as scaled=")
    if found.reader != reader or len(found.scale) != width:
        raise ValueError(f"the description ({found.path}) is of {found.reader} with "
                         f"{len(found.scale)} values, not of these frames")
    return found
