"""The warning of a reader's layout that leaves most of a log outside frames."""

import os
import warnings

from . import _arguments as args
from . import _core
from ._arguments import PathArg


class ImplausibleLayoutWarning(UserWarning):
    """Less than half of a log's bytes lie in frames the reader accepts (or none at all).

    The reader or the IMU count is then most likely wrong: frames that pass by chance and marks
    everywhere, rather than a damaged log. The message names the share found and the layout
    ``guess`` finds best. ``info``, ``index`` and ``summary`` (of a whole log) warn once with
    it; ``warnings.simplefilter("error", ImplausibleLayoutWarning)`` makes it an error.
    """


def warn_if_implausible(path: PathArg, entry: args.Entry, imu_count: int, frames: int,
                        size: int, stacklevel: int = 3) -> None:
    """Warns once when `frames` accepted frames cover less than half of a log of `size` bytes.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The log.
    entry : dict
        The reader's table entry.
    imu_count : int
        The IMU count as the core takes it.
    frames, size : int
        Frames accepted, and the log's size.
    stacklevel : int, optional
        Where the warning points: the caller of the public function by default.
    """
    text = _core.layout_warning(os.fsencode(path), entry["name"], imu_count, frames, size)
    if text is not None:
        warnings.warn(text, ImplausibleLayoutWarning, stacklevel=stacklevel)
