"""imu-log, the command line: a log's survey, its guessed format, its summary, and exports.

    imu-log info LOG [--reader NAME] [--imu-count N] [--json]
    imu-log guess LOG [--json]
    imu-log summary LOG [--reader NAME] [--imu-count N] [--frames A:B] [--time-stamps T0:T1]
                    [--json]
    imu-log export LOG OUT [--reader NAME] [--imu-count N] [--format F] [--frames A:B]
                   [--time-stamps T0:T1] [--raw] [--compress] [--json] [--progress]

Without --reader (or --imu-count), the log is read as its best guess says, and stderr says so.
Human output by default; --json prints the fields of the Python API's objects. Exit codes: 0
done, 1 for a log that cannot be read (or any other failure of the work), 2 for a usage error;
every error is one line on stderr.
"""

import argparse
import dataclasses
import errno
import importlib
import json
import os
import sys
from typing import Any, Callable, Dict, List, NoReturn, Optional, Sequence, Tuple

import numpy as np

from . import _arguments as args
from . import _export, _ranges, _tables
from ._progress import Progress
from ._results import Guess, Info
from ._survey import guess, info

PROG = "imu-log"
EXIT_FAILED = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130


class UsageError(Exception):
    """An argument the command cannot take: exit 2, as argparse's own errors do."""


class Failed(Exception):
    """Work the command cannot do, for a reason it tells: exit 1."""


class _Parser(argparse.ArgumentParser):
    """argparse, with each error on one line."""

    def error(self, message: str) -> NoReturn:
        self.exit(EXIT_USAGE, f"{self.prog}: error: {message} (see {self.prog} --help)\n")


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command line.

    Parameters
    ----------
    argv : sequence of str, optional
        The arguments after the program's name (default: sys.argv[1:]).

    Returns
    -------
    int
        The exit code: 0 done, 1 failed, 2 usage error (130 interrupted).
    """
    parser = _parser()
    options = parser.parse_args(argv)
    try:
        return int(options.run(options))
    except UsageError as error:
        _say(f"{options.prog}: error: {error}")
        return EXIT_USAGE
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    except BrokenPipeError:
        # The reader of stdout went away (| head): nothing more to say, and nowhere to say it.
        _silence_stdout()
        return EXIT_FAILED
    except (OSError, MemoryError, ValueError, TypeError, ImportError, Failed) as error:
        _say(f"{PROG}: {_failure(error, options)}")
        return EXIT_FAILED
    except Exception as error:
        # Whatever else goes wrong, the user of a command sees one line, never a traceback.
        _say(f"{PROG}: unexpected {type(error).__name__}: {error}")
        return EXIT_FAILED


def _parser() -> argparse.ArgumentParser:
    from . import __version__

    parser = _Parser(prog=PROG,
                     description="Survey, guess, summarise and export binary IMU array logs.")
    parser.add_argument("--version", action="version", version=f"{PROG} {__version__}")
    commands = parser.add_subparsers(title="commands", metavar="COMMAND", required=True,
                                     parser_class=_Parser)
    for name, (add, run, summary) in COMMANDS.items():
        command = commands.add_parser(name, help=summary, description=summary)
        add(command)
        command.set_defaults(run=run, prog=f"{PROG} {name}")
    return parser


def _add_layout(command: argparse.ArgumentParser) -> None:
    command.add_argument("--reader", metavar="NAME", choices=args.READER_NAMES,
                         help="the reader: " + ", ".join(args.READER_NAMES)
                              + " (default: the best guess)")
    command.add_argument("--imu-count", metavar="N", type=_integer,
                         help="the number of IMUs, for the array readers (default: the best "
                              "guess)")


def _add_ranges(command: argparse.ArgumentParser) -> None:
    command.add_argument("--frames", metavar="A:B", type=_frame_range,
                         help="only frames A to B - 1, counted from 0 over the accepted frames "
                              "(A: or :B leave an end open)")
    command.add_argument("--time-stamps", metavar="T0:T1", type=_tick_range,
                         help="only frames whose unwrapped time stamp lies from T0 to T1, both "
                              "kept (write --time-stamps=-5:10 for a negative T0)")


def _add_json(command: argparse.ArgumentParser) -> None:
    command.add_argument("--json", action="store_true",
                         help="print JSON, with the fields of the Python API's objects")


# info ------------------------------------------------------------------------------------------

def _add_info(command: argparse.ArgumentParser) -> None:
    command.add_argument("log", metavar="LOG", help="the log")
    _add_layout(command)
    _add_json(command)


def _run_info(options: argparse.Namespace) -> int:
    reader, imu_count = _layout(options)
    found = info(options.log, reader, imu_count)
    if options.json:
        _print_json(_fields(found))
        return 0
    lines = [("log", options.log), ("reader", reader)]
    if imu_count is not None:
        lines.append(("imu count", str(imu_count)))
    lines += [
        ("bytes", str(found.bytes)),
        ("frame length", str(found.frame_length)),
        ("frames", str(found.frames)),
        ("marks", str(found.marks)),
        ("rejected runs", f"{len(found.rejected)} ({int(found.rejected[:, 1].sum())} bytes)"),
        ("tail bytes", str(found.tail_bytes)),
    ]
    if found.first_time_stamp is not None:
        lines.append(("time stamps", f"{found.first_time_stamp} to {found.last_time_stamp}"))
    _print_pairs(lines)
    return 0


# guess -----------------------------------------------------------------------------------------

def _add_guess(command: argparse.ArgumentParser) -> None:
    command.add_argument("log", metavar="LOG", help="the log")
    _add_json(command)


def _run_guess(options: argparse.Namespace) -> int:
    found = guess(options.log)
    if options.json:
        _print_json([_fields(g) for g in found])
        return 0
    if not found:
        print(f"no reader fits {options.log}")
        return 0
    rows = [("reader", "imu count", "frame length", "fraction")]
    rows += [(g.reader, "-" if g.imu_count is None else str(g.imu_count), str(g.frame_length),
              f"{g.fraction:.3f}") for g in found]
    _print_rows(rows)
    return 0


# summary ---------------------------------------------------------------------------------------

def _add_summary(command: argparse.ArgumentParser) -> None:
    command.add_argument("log", metavar="LOG", help="the log")
    _add_layout(command)
    _add_ranges(command)
    _add_json(command)


def _run_summary(options: argparse.Namespace) -> int:
    summary = getattr(importlib.import_module(__package__ or "imu_log_readers"), "summary", None)
    if summary is None:
        # Summaries come with the frame index; a package without them says so and fails.
        raise Failed("this version of imu_log_readers has no summaries "
                     "(imu_log_readers.summary)")
    reader, imu_count = _layout(options)
    ranges = {name: value for name, value in (("frames", options.frames),
                                              ("time_stamps", options.time_stamps))
              if value is not None}
    found = summary(options.log, reader, imu_count, **ranges)
    if options.json:
        _print_json(_fields(found.as_dict()))
        return 0
    _print_summary(options.log, reader, imu_count, found)
    return 0


def _print_summary(log: str, reader: str, imu_count: Optional[int], found: Any) -> None:
    """A summary as text: the log's layout and time stamps, then one line per value column."""
    lines = [("log", log), ("reader", reader)]
    if imu_count is not None:
        lines.append(("imu count", str(imu_count)))
    for name in ("first_time_stamp", "last_time_stamp", "wraps", "median_step", "gaps"):
        value = getattr(found, name, None)
        if value is not None:
            lines.append((name.replace("_", " "), _text(value)))
    _print_pairs(lines)
    statistics = ("count", "mean", "variance", "minimum", "maximum")
    columns = [np.atleast_1d(np.asarray(getattr(found, name))) for name in statistics]
    names = _tables.value_columns(reader, len(columns[0]))
    rows: List[Tuple[str, ...]] = [("column",) + statistics]
    rows += [(names[c],) + tuple(_text(column[c]) for column in columns)
             for c in range(len(names))]
    print()
    _print_rows(rows)


def _text(value: Any) -> str:
    """A number as a line of text shows it: integers whole, others with 6 significant digits."""
    if isinstance(value, (np.ndarray, list, tuple)):
        return f"{len(value)}" if len(value) > 8 else " ".join(_text(v) for v in value)
    if isinstance(value, (float, np.floating)):
        return f"{value:.6g}"
    return str(value)


# export ----------------------------------------------------------------------------------------

def _add_export(command: argparse.ArgumentParser) -> None:
    command.add_argument("log", metavar="LOG", help="the log")
    command.add_argument("out", metavar="OUT",
                         help="the file to write; its suffix names the format unless --format "
                              "does (.h5, .csv, .npz, .mat, .parquet)")
    _add_layout(command)
    command.add_argument("--format", metavar="F", choices=_export.FORMAT_NAMES,
                         help="the format: " + ", ".join(_export.FORMAT_NAMES))
    _add_ranges(command)
    command.add_argument("--raw", action="store_true", help="write the raw records too")
    command.add_argument("--compress", action="store_true",
                         help="compress (HDF5, .npz, MAT, Parquet)")
    _add_json(command)
    shown = command.add_mutually_exclusive_group()
    shown.add_argument("--progress", dest="progress", action="store_true", default=None,
                       help="show a progress bar on stderr (default: when it is a terminal)")
    shown.add_argument("--no-progress", dest="progress", action="store_false",
                       help="show none")


def _run_export(options: argparse.Namespace) -> int:
    try:
        _export.format_for(options.out, options.format)
    except ValueError:
        raise UsageError(f"cannot tell the format from {options.out!r}: give --format (one of "
                         f"{', '.join(_export.FORMAT_NAMES)}) or use a suffix "
                         f"({', '.join(sorted(_export.SUFFIXES))})") from None
    reader, imu_count = _layout(options)
    with Progress(f"{PROG}: exporting", options.progress) as progress:
        done = _export.export(options.log, options.out, reader, imu_count,
                              format=options.format, frames=options.frames,
                              time_stamps=options.time_stamps, raw=options.raw,
                              compress=options.compress, progress=progress)
    if options.json:
        _print_json(_fields(done))
    else:
        count = "" if done.imu_count is None else f", {done.imu_count} IMUs"
        print(f"wrote {done.out} ({done.format}): {done.frames} frames of {done.reader}{count}, "
              f"{done.marks} marks")
    return 0


# The commands: name -> (add its arguments, run it, what it does).
COMMANDS: Dict[str, Tuple[Callable[[argparse.ArgumentParser], None],
                          Callable[[argparse.Namespace], int], str]] = {
    "info": (_add_info, _run_info,
             "What a whole read of LOG finds (frames, marks, rejected runs, the cut tail, the "
             "first and last time stamps), without keeping frames."),
    "guess": (_add_guess, _run_guess,
              "The readers and IMU counts that fit LOG, best first."),
    "summary": (_add_summary, _run_summary,
                "Per value column: count, mean, variance, minimum and maximum of LOG's frames, "
                "or of a range of them; and their time stamps: first, last, wraps, median step, "
                "gaps."),
    "export": (_add_export, _run_export,
               "Write LOG's outputs, or a range of its frames, to HDF5, CSV, .npz, MAT or "
               "Parquet, in parts of bounded memory."),
}


# Shared steps ----------------------------------------------------------------------------------

def _layout(options: argparse.Namespace) -> Tuple[str, Optional[int]]:
    """The reader and IMU count: as given, or the best guess's, which stderr then names."""
    try:
        _export.check_layout(options.reader, options.imu_count)
    except (TypeError, ValueError) as error:
        raise UsageError(str(error)) from None
    reader, imu_count, taken = _export.resolve_layout(options.log, options.reader,
                                                      options.imu_count)
    if taken is not None:
        _say(f"{PROG}: {_export.describe_guess(options.log, taken)}; give --reader and "
             "--imu-count to choose")
    if getattr(options, "time_stamps", None) is not None \
            and not args.reader_entry(reader)["has_time_stamps"]:
        raise UsageError(f"{reader}'s frames have no time stamps: choose them with --frames")
    return reader, imu_count


def _integer(text: str) -> int:
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None


def _range(text: str) -> Tuple[Optional[int], Optional[int]]:
    first, colon, last = text.partition(":")
    if not colon:
        raise argparse.ArgumentTypeError(f"not a range START:STOP: {text!r}")
    return (_integer(first) if first.strip() else None,
            _integer(last) if last.strip() else None)


def _frame_range(text: str) -> Tuple[Optional[int], Optional[int]]:
    ends = _range(text)
    try:
        return _ranges.frame_bounds(ends)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _tick_range(text: str) -> Tuple[Optional[int], Optional[int]]:
    return _ranges.time_bounds(_range(text))


def _fields(thing: Any) -> Any:
    """A result object as JSON's types: its fields, numpy's numbers and arrays as Python's."""
    if isinstance(thing, Guess):
        return {name: _fields(value) for name, value in thing._asdict().items()}
    if dataclasses.is_dataclass(thing) and not isinstance(thing, type):
        return {field.name: _fields(getattr(thing, field.name))
                for field in dataclasses.fields(thing)}
    if isinstance(thing, np.ndarray):
        return thing.tolist()
    if isinstance(thing, np.generic):
        return thing.item()
    if isinstance(thing, (list, tuple)):
        return [_fields(item) for item in thing]
    return thing


def _print_json(value: Any) -> None:
    print(json.dumps(value))


def _print_rows(rows: Sequence[Sequence[str]]) -> None:
    widths = [max(len(row[c]) for row in rows) for c in range(len(rows[0]))]
    for row in rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())


def _print_pairs(lines: List[Tuple[str, str]]) -> None:
    width = max(len(name) for name, _ in lines)
    for name, value in lines:
        print(f"{name.ljust(width)}  {value}")


def _failure(error: BaseException, options: argparse.Namespace) -> str:
    """The one line that says what went wrong."""
    if isinstance(error, OSError):
        name = error.filename
        reason = error.strerror or str(error)
        if name is None:
            return reason
        name = os.fsdecode(name)
        if name == getattr(options, "out", None):
            return f"cannot write {name}: {reason}"
        if isinstance(error, (FileNotFoundError, IsADirectoryError, PermissionError,
                              NotADirectoryError)) or error.errno == errno.ENAMETOOLONG:
            return f"cannot open {name}: {reason}"
        return f"cannot read {name}: {reason}"
    return str(error) or type(error).__name__


def _say(line: str) -> None:
    print(line, file=sys.stderr)


def _silence_stdout() -> None:
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
    except (OSError, ValueError):
        pass
