"""The package's warnings, shown on one line.

Python shows a warning as its location, category and message, then the source line it points
at, indented, on a line of its own. The package's warnings (``ImplausibleLayoutWarning``,
``GuessedLayoutWarning``, any category its modules define) say all there is in the message, and
point at the caller's line, which the caller knows: they show as the first line alone. Every
other category keeps the format it had.

The format is installed as ``warnings.formatwarning``, the hook Python's own ``showwarning``
(and pytest's and logging's capture of warnings) formats with; it hands every category not the
package's to the format that was there before. Filters are untouched: ``simplefilter("error",
...)`` and ``-W ignore`` work as for any warning.
"""

import warnings
from typing import Callable, Optional, Type, Union

PACKAGE = __name__.partition(".")[0]

# warnings.formatwarning's type: (message, category, filename, lineno, line=None) -> str.
Format = Callable[..., str]


def is_ours(category: Type[Warning]) -> bool:
    """Whether `category` is one of the package's own warnings (defined in one of its modules)."""
    return category.__module__.partition(".")[0] == PACKAGE


def one_line(message: object) -> str:
    """A message (a warning's, an error's) as one line."""
    return " ".join(str(message).splitlines())


def _formatter(previous: Format) -> Format:
    def format_warning(message: Union[Warning, str], category: Type[Warning], filename: str,
                       lineno: int, line: Optional[str] = None) -> str:
        if not is_ours(category):
            return previous(message, category, filename, lineno, line)
        return f"{filename}:{lineno}: {category.__name__}: {one_line(message)}\n"

    return format_warning


_installed: Optional[Format] = None


def install() -> None:
    """Makes the package's warnings show on one line: wraps the format in place, unless it is
    this one already."""
    global _installed
    if warnings.formatwarning is not _installed:
        _installed = _formatter(warnings.formatwarning)
        warnings.formatwarning = _installed
