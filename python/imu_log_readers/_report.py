"""A report of a log in one HTML file that works offline: its survey, its channels, sampling and
damage as charts over a pyramid of exact envelopes, within a size budget whatever the log's size.

The pyramid: whole-log levels of BASE_BINS bins, then 4 times as many, and so on while they
take at most half of the budget (or until a level holds single frames); then, with the rest,
windows of finer levels around the places worth a closer look (the first damage, the largest
gap or step back, the log's start): each level of a window has as many bins as the base level
over a window a quarter as wide, down to single frames. The page picks, for what a chart shows,
the finest level that covers it. Values are stored packed (int16 for the array readers, int32
for record14_scan, float32 otherwise and for values in units) as base64, so a bin of 24 channels
takes about 150 bytes.

The chart library (uPlot) is embedded from the package's vendor folder, with its licence; the
page loads nothing and names no network address.
"""

import base64
import dataclasses
import html
import json
import os
import re
from typing import Any, Dict, List, Optional, Tuple

import numpy as np

from . import _arguments as args
from . import _look
from ._arguments import PathArg

BUDGET_BYTES = 5_000_000
BASE_BINS = 2048
LEVEL_FACTOR = 4
# Bytes the page takes besides its envelopes, kept aside from the budget: the library, the
# page's script and styles, its survey and names (measured, then this margin on top).
MARGIN_BYTES = 32_768
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf"]
# How many places a report looks at closer, at most.
MOST_WINDOWS = 3
HERE = os.path.dirname(os.path.abspath(__file__))
# What a network address would show in the page: a scheme's "://", or a host's "www.".
ADDRESS = re.compile(r"://|\bwww\.", re.IGNORECASE)


@dataclasses.dataclass(frozen=True)
class Reported:
    """What ``report`` wrote.

    Attributes
    ----------
    out : str
        The HTML file.
    bytes : int
        Its size.
    levels : int
        Envelopes it holds.
    finest_frames_per_bin : float
        The finest level's frames a bin: 1 when some window shows single frames.
    """

    out: str
    bytes: int
    levels: int
    finest_frames_per_bin: float


@dataclasses.dataclass
class Level:
    """One envelope of the pyramid: its frames [first, stop) in `bins` bins."""

    first: int
    stop: int
    bins: int
    whole: bool
    envelope: Any = None


def value_type(look: _look.Look) -> Tuple[str, str]:
    """The packed type of the values: (numpy's, the page's)."""
    if look.scale is None and look.reader in ("array_inertial_scan", "array_thermal_scan"):
        return "<i2", "i2"
    if look.scale is None and look.reader == "record14_scan":
        return "<i4", "i4"
    return "<f4", "f4"


def bin_bytes(look: _look.Look) -> float:
    """The bytes a bin takes in the page: its values, frame, time, step, gap and wrap flags and
    damage, as base64."""
    item = np.dtype(value_type(look)[0]).itemsize
    return (2 * len(look.names) * item + 6 * 8) * 4 / 3


def plan_levels(frames: int, allowance: int, places: List[int]) -> List[Level]:
    """The pyramid of a log of `frames` frames within `allowance` bins in all.

    Parameters
    ----------
    frames : int
        The log's frames.
    allowance : int
        Bins the page may hold, over all its levels.
    places : list of int
        Frames worth a closer look, best first.

    Returns
    -------
    list of Level
        Whole-log levels, coarse to fine, then the windows' levels.
    """
    if frames == 0:
        return [Level(0, 0, 1, True)]
    base = max(1, min(frames, BASE_BINS, allowance // 4))
    levels: List[Level] = []
    used = 0
    bins = base
    while True:
        levels.append(Level(0, frames, bins, True))
        used += bins
        if bins >= frames:
            return levels
        following = min(frames, bins * LEVEL_FACTOR)
        if used + following > allowance // 2:
            break
        bins = following
    width = frames / bins * base  # frames the finest whole level shows in `base` bins
    for place in places[:MOST_WINDOWS]:
        span = width
        while span > base:
            span = max(float(base), span / LEVEL_FACTOR)
            size = int(round(span))
            if used + base > allowance:
                return levels
            first = min(max(0, place - size // 2), frames - size)
            levels.append(Level(first, first + size, min(base, size), False))
            used += min(base, size)
    return levels


def places_of(look: _look.Look, coarse: _look.Bins) -> List[int]:
    """Frames worth a closer look: the first damage, the largest gap or step back, the start."""
    found: List[int] = []
    damaged = np.flatnonzero(coarse.rejected_bytes > 0)
    if len(damaged):
        found.append(int(coarse.first_frame[damaged[0]]))
    if look.has_stamps and len(coarse.step):
        median = look.info.median_step or 0
        largest = int(np.argmax(np.abs(coarse.step)))
        if coarse.gap[largest] or coarse.jump[largest] or abs(coarse.step[largest]) > median:
            found.append(int(coarse.first_frame[largest]))
    found.append(0)
    unique: List[int] = []
    for place in found:
        if place not in unique:
            unique.append(place)
    return unique


def _packed(array: Any, dtype: str) -> str:
    return base64.b64encode(np.ascontiguousarray(array, dtype=dtype).tobytes()).decode("ascii")


def level_fields(look: _look.Look, level: Level) -> Dict[str, Any]:
    drawn = _look.bins_of(look, level.envelope)
    values = value_type(look)[0]
    per_bin = (level.stop - level.first) / max(1, len(drawn.x))
    what = "the whole log" if level.whole else f"frames {level.first} to {level.stop - 1}"
    return {
        "bins": len(drawn.x), "whole": level.whole, "frames_per_bin": per_bin,
        "first_frame": level.first, "stop_frame": level.stop,
        "x_first": float(drawn.first_frame[0]) if len(drawn.x) else 0.0,
        "x_last": float(drawn.first_frame[-1]) if len(drawn.x) else 0.0,
        "label": f"{what}, {per_bin:.4g} frames a bin",
        "x": _packed(drawn.first_frame, "<f8"), "t": _packed(drawn.x, "<f8"),
        "minimum": _packed(drawn.minimum, values),
        "maximum": _packed(drawn.maximum, values), "step": _packed(drawn.step, "<f8"),
        "gap": _packed(drawn.gap | drawn.jump, "<f8"), "wrap": _packed(drawn.wrap, "<f8"),
        "rejected": _packed(drawn.rejected_bytes, "<f8"),
    }


def survey_rows(look: _look.Look) -> List[Tuple[str, str]]:
    found = look.info
    rows = [("log", os.path.basename(look.path)), ("reader", look.reader)]
    if look.imu_count is not None:
        rows.append(("IMU count", str(look.imu_count)))
    for field in dataclasses.fields(found):
        value = getattr(found, field.name)
        if field.name == "rejected":
            value = f"{len(value)} runs, {int(value[:, 1].sum())} bytes"
        elif isinstance(value, float):
            value = f"{value:.6g}"
        rows.append((field.name.replace("_", " "), "-" if value is None else str(value)))
    if look.tick_hz:
        rows.append(("tick rate", f"{look.tick_hz:.6g} Hz"))
    return rows


def page(look: _look.Look, levels: List[Level]) -> str:
    """The HTML of the report, its levels' envelopes computed."""
    meta = {
        "names": look.names, "units": look.units, "value_type": value_type(look)[1],
        "groups": [{"title": title, "channels": channels}
                   for title, channels in look.channel_groups],
        "colours": COLOURS, "has_stamps": look.has_stamps,
        # The charts' x axis is the frame number, which only grows; each tick also names the
        # time of its frame, which may step back.
        "time_label": {"s": "frame, time (s)", "ticks": "frame, ticks from the first frame",
                       "frame": "frame"}[look.time_unit],
        "step_unit": "s" if look.tick_hz else "ticks",
    }
    data = {"meta": meta, "levels": [level_fields(look, level) for level in levels]}
    # Inside <script>, "</" could end the element early: JSON lets it be written "<\/".
    text = json.dumps(data, separators=(",", ":")).replace("</", "<\\/")
    counts = "".join(f"<span><b>{html.escape(name)}</b> {html.escape(value)}</span>"
                     for name, value in _look.counts_text(look))
    rows = "".join(f"<tr><th>{html.escape(name)}</th><td>{html.escape(value)}</td></tr>"
                   for name, value in survey_rows(look))
    title = html.escape(_look.layout_text(look))
    library, licence, style = (_vendor("uPlot.iife.min.js"), _vendor("LICENSE"),
                               _vendor("uPlot.min.css"))
    # The library's banner names where it is published; the licence below says whose it is.
    library = re.sub(r"^/\*!.*?\*/", "/* uPlot 1.6.32 */", library, count=1, flags=re.DOTALL)
    with open(os.path.join(HERE, "page", "report.js"), encoding="utf-8") as source:
        script = source.read()
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<title>{title}</title>
<!-- The charts are drawn by uPlot, embedded below under its licence:
{html.escape(licence).replace("--", "- -")}
-->
<style>{style}
body {{ font: 14px sans-serif; margin: 1em 2em; color: #222; }}
table {{ border-collapse: collapse; margin: 0.5em 0 1em; }}
th, td {{ text-align: left; padding: 1px 10px 1px 0; font-weight: normal; }}
th {{ color: #666; }}
.counts span {{ margin-right: 1.5em; }}
.chart {{ margin: 1em 0; }}
#level {{ color: #666; }}
</style></head>
<body data-ready="false">
<h1>{title}</h1>
<p class="counts">{counts}</p>
<table id="survey">{rows}</table>
<p>Drag across a chart to zoom in, double-click to zoom out. Shown: <span id="level"></span>.
Each band runs from a bin's smallest to its largest value: no spike is left out.</p>
<div id="charts"></div>
<script type="application/json" id="report-data">{text}</script>
<script>{library}</script>
<script>{script}</script>
</body></html>
"""


def _vendor(name: str) -> str:
    with open(os.path.join(HERE, "vendor", name), encoding="utf-8") as source:
        return source.read()


def report(path: PathArg, out: PathArg, reader: Optional[str] = None,
           imu_count: Optional[int] = None, *, tick_hz: Optional[float] = None,
           scaled: bool = False, budget_bytes: int = BUDGET_BYTES,
           threads: Optional[int] = None) -> Reported:
    """Writes a report of a log: one HTML file that works offline.

    It holds the log's survey (``info``'s fields), its counts, and charts of every channel
    (per IMU, each as bands from each bin's minimum to its maximum), of the sampling (the
    largest stamp step into each bin, gaps and steps back marked) and of the damage (bytes of
    rejected runs), over a pyramid of exact envelopes: coarse levels of the whole log and finer
    levels of windows around its damage, its largest gap and its start, down to single frames,
    within `budget_bytes` whatever the log's size. Zooming in (drag across a chart) shows the
    finest level the page holds for the view. The charts' x axis counts frames (the whole
    read's numbers), each tick naming its frame's time too: stamps may step back, frame numbers
    only grow. The page sets ``data-ready="true"`` on its body once every chart is drawn; the
    charts are ``<canvas>`` elements.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    out : str or os.PathLike
        The HTML file to write (replaced).
    reader, imu_count : optional
        Its layout; without them, its description's, else its best guess's (with a warning).
    tick_hz : float, optional
        The stamps' ticks a second (default: the description's): times in seconds.
    scaled : bool, optional
        Values in the description's units.
    budget_bytes : int, optional
        The most bytes the file may take (5 MB); at least 1 MB.
    threads : int, optional
        As the readers take it.

    Returns
    -------
    Reported
        The file, its size, its levels.
    """
    budget = args.integer_argument("budget_bytes", budget_bytes)
    if budget < 1_000_000:
        raise ValueError(f"budget_bytes must be at least 1000000, not {budget}")
    look = _look.look_at(path, reader, imu_count, tick_hz, scaled, threads)
    envelope = _look.envelope_function()
    frames = look.info.frames
    fixed = len(page(look, [])) + MARGIN_BYTES if frames else 0
    allowance = max(1, int((budget - fixed) / bin_bytes(look)))
    coarse = plan_levels(frames, allowance, [])[0]
    index = None
    levels = plan_levels(frames, allowance, [])
    if frames:
        coarse.envelope = envelope(look.path, look.reader, look.imu_count, bins=coarse.bins,
                                   threads=threads)
        levels = plan_levels(frames, allowance, places_of(look, _look.bins_of(look,
                                                                               coarse.envelope)))
        if any(not level.whole for level in levels):
            from ._index import index as build_index

            index = build_index(look.path, look.reader, look.imu_count)
    for level in levels:
        if level.bins == coarse.bins and level.whole:
            level.envelope = coarse.envelope
        elif level.whole:
            level.envelope = envelope(look.path, look.reader, look.imu_count, bins=level.bins,
                                      threads=threads)
        else:
            level.envelope = envelope(look.path, look.reader, look.imu_count, bins=level.bins,
                                      frames=(level.first, level.stop), index=index,
                                      threads=threads)
    if not frames:
        levels[0].envelope = envelope(look.path, look.reader, look.imu_count, bins=1,
                                      threads=threads)
    text = page(look, levels)
    while len(text.encode("utf-8")) > budget and len(levels) > 1:
        # The estimate of a bin's bytes missed (names, numbers' lengths): the finest window's
        # level goes first.
        levels.pop()
        text = page(look, levels)
    if ADDRESS.search(text):
        raise ValueError("the report would name a network address (from the log's name or its "
                         "description): rename it")
    encoded = text.encode("utf-8")
    target = os.fsdecode(out)
    temporary = f"{target}.{os.getpid()}.part"
    with open(temporary, "wb") as written:
        written.write(encoded)
    os.replace(temporary, target)
    finest = min((level.stop - level.first) / level.bins for level in levels)
    return Reported(out=target, bytes=len(encoded), levels=len(levels),
                    finest_frames_per_bin=float(finest))
