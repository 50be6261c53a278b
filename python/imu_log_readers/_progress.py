"""A progress bar for long work on a log, on stderr: tqdm's when installed, else one line."""

import sys
import time
from typing import Any, Optional, TextIO

from . import _optional

# The plain line is redrawn at most this often (seconds).
REDRAW_SECONDS = 0.1


class Progress:
    """Shows how much of a log has been worked through; call it with (done, total) bytes.

    Parameters
    ----------
    label : str
        What is being done, shown before the bar.
    enabled : bool or None
        True or False to show it or not; None: shown when `stream` is a terminal.
    stream : file, optional
        Where to draw (default sys.stderr).
    use_tqdm : bool, optional
        Use tqdm when it imports (default True); else the plain line.
    """

    def __init__(self, label: str, enabled: Optional[bool] = None,
                 stream: Optional[TextIO] = None, use_tqdm: bool = True) -> None:
        self.label = label
        self.stream = stream if stream is not None else sys.stderr
        if enabled is None:
            enabled = _is_terminal(self.stream)
        self.enabled = enabled
        self.tqdm: Any = None
        if enabled and use_tqdm and _optional.available("tqdm"):
            self.tqdm = _optional.require("tqdm", "the progress bar").tqdm
        self.bar: Any = None
        self.drawn_at = 0.0
        self.line = ""

    def __call__(self, done: int, total: int) -> None:
        if not self.enabled:
            return
        if self.tqdm is not None:
            if self.bar is None:
                self.bar = self.tqdm(total=total, desc=self.label, unit="B", unit_scale=True,
                                     unit_divisor=1024, file=self.stream, leave=False)
            self.bar.update(done - self.bar.n)
            return
        now = time.monotonic()
        if done < total and now - self.drawn_at < REDRAW_SECONDS:
            return
        self.drawn_at = now
        share = done / total if total else 1.0
        self.line = (f"{self.label}: {share:4.0%} ({done / 1e6:.1f} of {total / 1e6:.1f} MB)")
        self.stream.write("\r" + self.line)
        self.stream.flush()

    def close(self) -> None:
        """Takes the bar away, leaving the terminal's line clear."""
        if self.bar is not None:
            self.bar.close()
            self.bar = None
        elif self.line:
            self.stream.write("\r" + " " * len(self.line) + "\r")
            self.stream.flush()
            self.line = ""

    def __enter__(self) -> "Progress":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()


def _is_terminal(stream: TextIO) -> bool:
    try:
        return stream.isatty()
    except (AttributeError, ValueError):
        return False
