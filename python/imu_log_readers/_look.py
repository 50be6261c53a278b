"""What a look at a log draws, for the plot and the report alike: the layout and names of its
channels, its survey, and per bin of an envelope its time, its sampling (the largest stamp step
into the bin, gaps, jumps back and wraps) and its damage.

An envelope (``envelope``) gives per bin the exact minimum and maximum of every channel, so a
drawing of its bins as bands hides no spike, whatever the log's size; a bin of one frame is the
frame itself.
"""

import dataclasses
import importlib
import os
import warnings
from typing import Any, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _arguments as args
from . import _description, _export, _tables
from ._arguments import PathArg
from ._results import tick_rate_argument

# Steps into a bin larger than this times the median step are gaps (as info counts them).
GAP_FACTOR = 1.5
STAMP_PERIOD = 1 << 32


@dataclasses.dataclass
class Look:
    """A log as a look at it takes it.

    Attributes
    ----------
    path : str
        The log.
    reader, imu_count
        Its layout, as given, described or guessed.
    names, units : list of str
        One per channel (the description's, else the table's column names and no units).
    scale, offset : numpy.ndarray or None
        Per channel, when values are drawn in units.
    tick_hz : float or None
        Given, else the description's: times in seconds.
    info : Info
        The survey of the whole log.
    has_stamps : bool
        Whether its frames have time stamps.
    """

    path: str
    reader: str
    imu_count: Optional[int]
    names: List[str]
    units: List[str]
    scale: Optional[npt.NDArray[np.float64]]
    offset: Optional[npt.NDArray[np.float64]]
    tick_hz: Optional[float]
    info: Any
    has_stamps: bool

    @property
    def channel_groups(self) -> List[Tuple[str, List[int]]]:
        """The charts' channels: six a chart per IMU for array_inertial_scan, else all in one."""
        count = len(self.names)
        if self.reader == "array_inertial_scan":
            return [(f"IMU {i}", list(range(6 * i, 6 * i + 6))) for i in range(count // 6)]
        title = {"array_thermal_scan": "temperatures"}.get(self.reader, "values")
        return [(title, list(range(count)))] if count else []

    @property
    def time_unit(self) -> str:
        if not self.has_stamps:
            return "frame"
        return "s" if self.tick_hz else "ticks"


def envelope_function() -> Any:
    """The package's ``envelope``."""
    found = getattr(importlib.import_module(__package__ or "imu_log_readers"), "envelope", None)
    if found is None:
        raise ImportError("this version of imu_log_readers has no envelope pass "
                          "(imu_log_readers.envelope)")
    return found


def look_at(path: PathArg, reader: Optional[str], imu_count: Optional[int],
            tick_hz: Optional[float], scaled: bool = False,
            threads: Optional[int] = None) -> Look:
    """The log's layout (given, else described, else guessed, saying which) and survey."""
    from ._survey import info  # the companions import this package's modules in turn

    args.encode_path(path)
    _export.check_layout(reader, imu_count)
    reader, imu_count, taken = _export.resolve_layout(path, reader, imu_count)
    if taken is not None:
        warnings.warn(_export.GuessedLayoutWarning(_export.describe_guess(path, taken)),
                      stacklevel=args.outside_stacklevel())
    entry = args.reader_entry(reader)
    width = _description.channel_count(reader, imu_count)
    names = _tables.value_columns(reader, width)
    units = [""] * width
    described = _description.description(path)
    if described is not None and (described.reader != reader or len(described.names) != width):
        described = None
    if described is not None:
        names, units = list(described.names), list(described.units)
        if tick_hz is None:
            tick_hz = described.tick_hz
    if scaled and described is None:
        raise ValueError("scaled=True needs the log's description (imu_log_readers.describe, "
                         "or imu-log describe)")
    if tick_hz is not None:
        tick_hz = tick_rate_argument(tick_hz)
    if not entry["has_time_stamps"]:
        tick_hz = None
    found = info(path, reader, imu_count, threads=threads, tick_hz=tick_hz)
    return Look(path=os.fsdecode(path), reader=reader, imu_count=imu_count, names=names,
                units=units if scaled else [""] * width,
                scale=np.asarray(described.scale) if scaled and described else None,
                offset=np.asarray(described.offset) if scaled and described else None,
                tick_hz=tick_hz, info=found,
                has_stamps=bool(entry["has_time_stamps"]))


@dataclasses.dataclass
class Bins:
    """An envelope as drawn: per bin (only those that hold frames) its time and values."""

    x: npt.NDArray[np.float64]          # the bin's first frame's time (or frame number)
    x_end: npt.NDArray[np.float64]      # its last frame's
    minimum: npt.NDArray[np.float64]    # bins x channels, in units when scaled
    maximum: npt.NDArray[np.float64]
    count: npt.NDArray[np.int64]
    first_frame: npt.NDArray[np.int64]
    step: npt.NDArray[np.float64]       # the largest stamp step into the bin, in time units
    gap: npt.NDArray[np.bool_]          # that step is a gap (above GAP_FACTOR x the median)
    jump: npt.NDArray[np.bool_]         # or a step back
    wrap: npt.NDArray[np.bool_]         # the raw stamps wrapped within or right before it
    rejected_bytes: npt.NDArray[np.int64]


def bins_of(look: Look, envelope: Any) -> Bins:
    """The bins of `envelope` that hold frames, on the look's time axis."""
    count = np.asarray(envelope.count, dtype=np.int64)
    keep = count > 0
    minimum = np.asarray(envelope.minimum, dtype=np.float64)[keep]
    maximum = np.asarray(envelope.maximum, dtype=np.float64)[keep]
    if look.scale is not None and look.offset is not None:
        low = minimum * look.scale + look.offset
        high = maximum * look.scale + look.offset
        # A negative scale turns a bin's smallest raw value into its largest.
        minimum, maximum = np.minimum(low, high), np.maximum(low, high)
    first_frame = np.asarray(envelope.first_frame, dtype=np.int64)[keep]
    # Asked for no more bins than frames, an envelope has no empty bin but of a log without
    # frames.
    rejected = np.asarray(envelope.rejected_bytes, dtype=np.int64)[keep]
    if look.has_stamps:
        origin = look.info.first_unwrapped or 0
        first = np.asarray(envelope.first_unwrapped, dtype=np.int64)[keep]
        last = np.asarray(envelope.last_unwrapped, dtype=np.int64)[keep]
        step = np.asarray(envelope.largest_step, dtype=np.int64)[keep]
        per = 1.0 / look.tick_hz if look.tick_hz else 1.0
        x, x_end = (first - origin) * per, (last - origin) * per
        median = look.info.median_step
        gap = step > GAP_FACTOR * median if median else np.zeros(len(step), dtype=bool)
        jump = step < 0
        turns = last // STAMP_PERIOD
        wrap = np.diff(np.concatenate([turns[:1], turns])) > 0
        wrap |= (first // STAMP_PERIOD) != turns
        step_time = step * per
    else:
        x = first_frame.astype(np.float64)
        x_end = x + (count[keep] - 1).astype(np.float64)
        step_time = np.zeros(len(x))
        gap = jump = wrap = np.zeros(len(x), dtype=bool)
    return Bins(x=x, x_end=x_end, minimum=minimum, maximum=maximum, count=count[keep],
                first_frame=first_frame, step=step_time, gap=gap, jump=jump, wrap=wrap,
                rejected_bytes=rejected)


def counts_text(look: Look) -> List[Tuple[str, str]]:
    """The short text of a look: frames, marks, dropouts, wraps, duration."""
    found = look.info
    lines = [("frames", f"{found.frames}"), ("marks", f"{found.marks}"),
             ("damaged runs", f"{len(found.rejected)} ({int(found.rejected[:, 1].sum())} bytes)")]
    if found.gaps is not None:
        lines.append(("dropouts", f"{found.gaps}"))
    if found.wraps is not None:
        lines.append(("wraps", f"{found.wraps}"))
    if found.duration is not None:
        duration = (f"{found.duration / look.tick_hz:.6g} s" if look.tick_hz
                    else f"{found.duration} ticks")
        lines.append(("duration", duration))
    return lines


def layout_text(look: Look) -> str:
    count = "" if look.imu_count is None else f", {look.imu_count} IMUs"
    return f"{os.path.basename(look.path)}: {look.reader}{count}"
