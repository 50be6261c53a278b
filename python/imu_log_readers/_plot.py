"""A quick look at a log as a picture: its envelope drawn with matplotlib, no display needed."""

import os
from typing import Any, List, Optional

import numpy as np

from . import _look, _optional
from ._arguments import PathArg

DEFAULT_BINS = 2000
# Frames a spectrum is taken of: Welch's segments over a window of the log (or the range).
SPECTRUM_FRAMES = 1 << 16
# Charts of channels drawn at most: a log of 255 IMUs says how many it leaves out.
MOST_CHARTS = 16
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf"]


def selected_envelope(look: _look.Look, bins: int, frames: Any, time_stamps: Any,
                      threads: Optional[int]) -> Any:
    """The envelope of the selection in at most `bins` bins, none of them empty."""
    envelope = _look.envelope_function()
    ranges = {"frames": frames, "time_stamps": time_stamps}
    if time_stamps is not None:
        selected = int(np.asarray(envelope(look.path, look.reader, look.imu_count, bins=1,
                                           threads=threads, **ranges).count).sum())
    elif frames is not None:
        low, high = _frame_ends(frames, look.info.frames)
        selected = max(0, high - low)
    else:
        selected = look.info.frames
    return envelope(look.path, look.reader, look.imu_count, bins=max(1, min(bins, selected)),
                    threads=threads, **ranges)


def _frame_ends(frames: Any, total: int) -> "tuple[int, int]":
    from ._ranges import frame_range

    low, high = frame_range(frames)
    return min(low, total), min(high, total)


def plot(path: PathArg, reader: Optional[str] = None, imu_count: Optional[int] = None, *,
         frames: Any = None, time_stamps: Any = None, bins: int = DEFAULT_BINS,
         spectrum: bool = False, tick_hz: Optional[float] = None, scaled: bool = False,
         out: Optional[PathArg] = None, threads: Optional[int] = None) -> Any:
    """A quick look at a log, or a range of it, as a matplotlib figure.

    Per IMU the six channels as bands from each bin's minimum to its maximum (an exact
    envelope: no spike is lost, however long the log), against time (seconds with a tick rate,
    else ticks from the first frame; frame numbers for record14_scan); below them the sampling
    (the largest stamp step into each bin, gaps and steps back marked, wraps as lines) and a
    band of damage (bytes of rejected runs) and gaps; the counts as text (frames, marks,
    damaged runs, dropouts, wraps, duration). With `spectrum`, the power spectral density of
    every channel (scipy.signal.welch) over up to 65536 frames from the middle of the
    selection.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    reader, imu_count : optional
        Its layout; without them, its description's (``describe``), else its best guess's
        (both with a warning saying so).
    frames, time_stamps : optional
        A range, as ``read`` takes it.
    bins : int, optional
        Bins across the selection (2000).
    spectrum : bool, optional
        Add the spectra (needs SciPy).
    tick_hz : float, optional
        The stamps' ticks a second (default: the description's).
    scaled : bool, optional
        Values in the description's units.
    out : str or os.PathLike, optional
        Also write the figure there (PNG, or what its suffix names).
    threads : int, optional
        As the readers take it.

    Returns
    -------
    matplotlib.figure.Figure
        The figure, made without pyplot: no display, no window, nothing global.

    Raises
    ------
    ImportError
        Without matplotlib (the ``plot`` extra), or SciPy for a spectrum.
    """
    Figure = _optional.require("matplotlib.figure", "plot").Figure

    bins = _positive_bins(bins)
    look = _look.look_at(path, reader, imu_count, tick_hz, scaled, threads)
    drawn = _look.bins_of(look, selected_envelope(look, bins, frames, time_stamps, threads))
    groups = look.channel_groups[:MOST_CHARTS]
    spectra = _spectra(look, frames, time_stamps, threads) if spectrum else None
    rows = len(groups) + 2 + (len(groups) if spectra is not None else 0)
    heights = [3.0] * len(groups) + [1.6, 0.5] + [2.4] * (rows - len(groups) - 2)
    figure = Figure(figsize=(12, sum(heights) + 1.2), layout="constrained")
    axes = figure.subplots(rows, 1, gridspec_kw={"height_ratios": heights}, squeeze=False)[:, 0]
    time_axes = list(axes[:len(groups) + 2])
    for ax in time_axes[1:]:
        ax.sharex(time_axes[0])
    for ax, (title, channels) in zip(axes, groups):
        _bands(ax, look, drawn, title, channels)
    _sampling(axes[len(groups)], look, drawn)
    _damage(axes[len(groups) + 1], look, drawn)
    if spectra is not None:
        for ax, (title, channels) in zip(axes[len(groups) + 2:], groups):
            _spectrum(ax, look, spectra, title, channels)
    left_out = len(look.channel_groups) - len(groups)
    heading = _look.layout_text(look) + (f" (the first {len(groups)} charts of "
                                         f"{len(look.channel_groups)})" if left_out else "")
    figure.suptitle(heading + "\n" + ", ".join(f"{name} {value}" for name, value in
                                               _look.counts_text(look)), fontsize=10)
    if out is not None:
        figure.savefig(os.fspath(out), dpi=100)
    return figure


def _positive_bins(bins: object) -> int:
    from ._arguments import integer_argument

    count = integer_argument("bins", bins)
    if count < 1:
        raise ValueError(f"bins must be 1 or more, not {count}")
    return count


def _time_label(look: _look.Look) -> str:
    return {"s": "time (s)", "ticks": "ticks from the first frame",
            "frame": "frame"}[look.time_unit]


def _bands(ax: Any, look: _look.Look, drawn: _look.Bins, title: str, channels: List[int]) -> None:
    for k, c in enumerate(channels):
        colour = COLOURS[k % len(COLOURS)]
        label = look.names[c] + (f" ({look.units[c]})" if look.units[c] else "")
        if len(drawn.x) == 1:
            ax.vlines(drawn.x, drawn.minimum[:, c], drawn.maximum[:, c], colors=colour,
                      label=label)
            continue
        ax.fill_between(drawn.x, drawn.minimum[:, c], drawn.maximum[:, c], color=colour,
                        alpha=0.35, linewidth=0, step="post")
        ax.plot(drawn.x, (drawn.minimum[:, c] + drawn.maximum[:, c]) / 2, color=colour,
                linewidth=0.6, label=label, drawstyle="steps-post")
    ax.set_title(f"{title}: minimum to maximum per bin of {int(drawn.count.max(initial=0))} "
                 "frames or fewer", fontsize=9, loc="left")
    ax.legend(loc="upper right", fontsize=7, ncol=min(6, len(channels)))
    ax.grid(True, alpha=0.3)


def _sampling(ax: Any, look: _look.Look, drawn: _look.Bins) -> None:
    if not look.has_stamps:
        ax.text(0.5, 0.5, f"{look.reader}'s frames have no time stamps", ha="center",
                va="center", transform=ax.transAxes)
        ax.set_yticks([])
        return
    ax.plot(drawn.x, drawn.step, color="#444444", linewidth=0.8, drawstyle="steps-post",
            label="largest step into the bin")
    ax.plot(drawn.x[drawn.gap], drawn.step[drawn.gap], "v", color="#ff7f0e", markersize=5,
            label="gap")
    ax.plot(drawn.x[drawn.jump], drawn.step[drawn.jump], "^", color="#d62728", markersize=5,
            label="step back")
    for x in drawn.x[drawn.wrap]:
        ax.axvline(x, color="#9467bd", linewidth=0.8, linestyle="--")
    unit = "s" if look.tick_hz else "ticks"
    ax.set_ylabel(f"step ({unit})", fontsize=8)
    ax.set_title("sampling: the largest stamp step per bin (dashed: the stamps wrapped)",
                 fontsize=9, loc="left")
    ax.legend(loc="upper right", fontsize=7, ncol=3)
    ax.grid(True, alpha=0.3)


def _damage(ax: Any, look: _look.Look, drawn: _look.Bins) -> None:
    damaged = drawn.rejected_bytes > 0
    edges = np.append(drawn.x, drawn.x_end[-1:]) if len(drawn.x) else np.zeros(1)
    for row, marked, colour in ((1, damaged, "#d62728"), (0, drawn.gap | drawn.jump, "#ff7f0e")):
        for j in np.flatnonzero(marked):
            right = edges[j + 1] if edges[j + 1] > edges[j] else edges[j] + 1e-9
            ax.axvspan(edges[j], right, ymin=row / 2, ymax=(row + 1) / 2, color=colour,
                       linewidth=1.5)
    ax.set_yticks([0.25, 0.75], ["gaps", "damage"], fontsize=8)
    ax.set_ylim(0, 1)
    ax.set_xlabel(_time_label(look))


def _spectra(look: _look.Look, frames: Any, time_stamps: Any, threads: Optional[int]) -> Any:
    """Frequencies and densities (channels x frequencies) of a window of the selection."""
    welch = _optional.require("scipy.signal", "plot").welch

    from ._reading import read

    total = look.info.frames
    low, high = (0, total) if frames is None else _frame_ends(frames, total)
    if time_stamps is not None:
        part = read(look.path, look.reader, look.imu_count, time_stamps=time_stamps, raw=False,
                    threads=threads)
        values = part[part.names[0]][:SPECTRUM_FRAMES]
    else:
        middle = (low + high) // 2
        first = max(low, middle - SPECTRUM_FRAMES // 2)
        last = min(high, first + SPECTRUM_FRAMES)
        part = read(look.path, look.reader, look.imu_count, frames=(first, last), raw=False,
                    threads=threads)
        values = part[part.names[0]]
    values = np.asarray(values, dtype=np.float64).reshape(len(values), -1)
    if look.scale is not None and look.offset is not None:
        values = values * look.scale + look.offset
    step = look.info.median_step or 1.0
    rate = (look.tick_hz / step) if look.tick_hz else 1.0 / step
    if len(values) < 8:
        return None
    frequency, density = welch(values, fs=rate, axis=0, nperseg=min(1024, len(values)))
    return frequency, density.T, bool(look.tick_hz)


def _spectrum(ax: Any, look: _look.Look, spectra: Any, title: str, channels: List[int]) -> None:
    frequency, density, in_hz = spectra
    for k, c in enumerate(channels):
        ax.semilogy(frequency[1:], density[c, 1:] + 1e-300, color=COLOURS[k % len(COLOURS)],
                    linewidth=0.8, label=look.names[c])
    ax.set_title(f"{title}: power spectral density (Welch)", fontsize=9, loc="left")
    ax.set_xlabel("frequency (Hz)" if in_hz else "frequency (cycles a tick)")
    ax.legend(loc="upper right", fontsize=7, ncol=min(6, len(channels)))
    ax.grid(True, alpha=0.3)
