"""imu-log, the command line: a log's survey, its guessed format, its summary, and exports.

    imu-log info LOG [--reader NAME] [--imu-count N] [--tick-hz HZ] [--json]
    imu-log guess LOG [--json]
    imu-log describe LOG [--reader NAME --imu-count N [--tick-hz HZ] [--names ...] [--units ...]
                    [--scale ...] [--offset ...]] [--json]
    imu-log plot LOG -o OUT.png [--reader NAME] [--imu-count N] [--frames A:B]
                 [--time-stamps T0:T1] [--bins B] [--spectrum] [--tick-hz HZ] [--scaled]
    imu-log report LOG -o OUT.html [--reader NAME] [--imu-count N] [--tick-hz HZ] [--scaled]
    imu-log summary LOG [--reader NAME] [--imu-count N] [--frames A:B] [--time-stamps T0:T1]
                    [--tick-hz HZ] [--json]
    imu-log export LOG OUT [--reader NAME] [--imu-count N] [--format F] [--frames A:B]
                   [--time-stamps T0:T1] [--tick-hz HZ] [--raw] [--compress] [--json]
                   [--progress]

OUT - writes CSV to standard output (the line that says what was written goes to stderr).
Without --reader (or --imu-count), the log is read as its description says (imu-log describe), or
without one as its best guess says, and stderr says which.
Human output by default; --json prints the fields of the Python API's objects. Exit codes: 0
done, 1 for a log that cannot be read (or any other failure of the work), 2 for a usage error;
every error is one line on stderr, and so is every warning ("imu-log: warning: ...").

The options take what the Python API's arguments take, checked by the same functions: --frames
as frames=, --time-stamps as time_stamps= (decimal stamps too), --imu-count as imu_count=; an
error names the option as typed. A range typed backwards (--frames 10:0) is refused.
"""

import argparse
import contextlib
import dataclasses
import errno
import importlib
import inspect
import json
import math
import os
import re
import sys
import warnings
from typing import (Any, Callable, Dict, List, NoReturn, Optional, Sequence, TextIO, Tuple,
                    Type, Union)

import numpy as np

from . import _arguments as args
from . import _description, _export, _tables, _writers
from ._index import frame_range, selection, stamp_range
from ._progress import Progress
from ._results import Guess
from ._survey import guess, info
from ._warning_lines import one_line

PROG = "imu-log"
EXIT_FAILED = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130
# The OUT of export that stands for standard output.
STDOUT = "-"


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
    with warnings.catch_warnings():
        warnings.showwarning = _show_warning
        code = _run(options)
    if argv is None and _writers.unclosed_files():
        # Run as the command, with an HDF5 file HDF5 could not close: HDF5 would crash the
        # process as it ends, and the command has said all it had to.
        for stream in (sys.stdout, sys.stderr):
            with contextlib.suppress(OSError, ValueError):
                stream.flush()
        os._exit(code)
    return code


def _run(options: argparse.Namespace) -> int:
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
    except (OSError, MemoryError, ValueError, TypeError, ImportError, Failed, Warning) as error:
        # A Warning here is one that filters made an error (python -W error).
        _say(f"{PROG}: {_failure(error, options)}")
        return EXIT_FAILED
    except Exception as error:
        # Whatever else goes wrong, the user of a command sees one line, never a traceback.
        _say(f"{PROG}: {options.log}: unexpected {type(error).__name__}: {error}")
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
    # Checked once the command runs (_checked), by the API's own parsers of its arguments.
    command.add_argument("--frames", metavar="A:B",
                         help="only frames A to B - 1, counted from 0 over the accepted frames "
                              "(A: or :B leave an end open)")
    command.add_argument("--time-stamps", metavar="T0:T1",
                         help="only frames whose unwrapped time stamp lies from T0 to T1, both "
                              "kept; decimal ends keep the whole ticks between them (write "
                              "--time-stamps=-5:10 for a negative T0)")


def _add_tick_hz(command: argparse.ArgumentParser) -> None:
    command.add_argument("--tick-hz", metavar="HZ", type=_tick_rate,
                         help="the time stamps' ticks a second, for times in seconds")


def _add_json(command: argparse.ArgumentParser) -> None:
    command.add_argument("--json", action="store_true",
                         help="print JSON, with the fields of the Python API's objects")


# info ------------------------------------------------------------------------------------------

def _add_info(command: argparse.ArgumentParser) -> None:
    command.add_argument("log", metavar="LOG", help="the log")
    _add_layout(command)
    _add_tick_hz(command)
    _add_json(command)


def _run_info(options: argparse.Namespace) -> int:
    _checked(options)
    seconds = _seconds_option(options, info)
    reader, imu_count, taken = _layout(options, {})
    _say_guess(options.log, taken)
    found = info(options.log, reader, imu_count, **seconds)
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
        # The unwrapped stamps first: raw ones start again at 0 past 2^32 and would seem to run
        # backwards on a log that wrapped.
        lines.append(("time stamps", f"{found.first_unwrapped} to {found.last_unwrapped} "
                      f"(unwrapped, {found.wraps} wraps)"))
        lines.append(("raw time stamps", f"{found.first_time_stamp} to {found.last_time_stamp}"))
    duration = getattr(found, "duration_seconds", None)
    if duration is not None:
        lines.append(("duration", f"{_text(duration)} s"))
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
    _add_tick_hz(command)
    _add_json(command)


def _run_summary(options: argparse.Namespace) -> int:
    summary = getattr(importlib.import_module(__package__ or "imu_log_readers"), "summary", None)
    if summary is None:
        # Summaries come with the frame index; a package without them says so and fails.
        raise Failed("this version of imu_log_readers has no summaries "
                     "(imu_log_readers.summary)")
    ranges = _checked(options)
    seconds = _seconds_option(options, summary)
    reader, imu_count, taken = _layout(options, ranges)
    if len(ranges) == 2:
        # A summary takes one range, as the API says.
        try:
            selection(args.reader_entry(reader), ranges["frames"], ranges["time_stamps"])
        except (TypeError, ValueError) as error:
            raise UsageError(_as_typed(_as_typed(str(error), "frames", "--frames"),
                                       "time_stamps", "--time-stamps")) from None
    _say_guess(options.log, taken)
    found = summary(options.log, reader, imu_count, **ranges, **seconds)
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
    for label, fields in SUMMARY_LINES:
        # The first of the fields the summary has: its newer one, or the one it replaced.
        value = next((getattr(found, name) for name in fields if hasattr(found, name)), None)
        if value is not None:
            lines.append((label, _text(value)))
    _print_pairs(lines)
    statistics = ("count", "mean", "variance", "minimum", "maximum")
    columns = [np.atleast_1d(np.asarray(getattr(found, name))) for name in statistics]
    names = _tables.value_columns(reader, len(columns[0]))
    rows: List[Tuple[str, ...]] = [("column",) + statistics]
    rows += [(names[c],) + tuple(_text(column[c]) for column in columns)
             for c in range(len(names))]
    print()
    _print_rows(rows)


# A summary's lines of text about its time stamps: label, the fields that give it, best first.
SUMMARY_LINES = [
    ("first time stamp", ("first_unwrapped", "first_time_stamp")),
    ("last time stamp", ("last_unwrapped", "last_time_stamp")),
    ("wraps", ("wraps",)),
    ("median step", ("median_step",)),
    ("gaps", ("gaps",)),
    ("duration seconds", ("duration_seconds",)),
    ("median step seconds", ("median_step_seconds",)),
]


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
                              "does (.h5, .csv, .npz, .mat, .parquet); - writes CSV to "
                              "standard output")
    _add_layout(command)
    command.add_argument("--format", metavar="F", choices=_export.FORMAT_NAMES,
                         help="the format: " + ", ".join(_export.FORMAT_NAMES))
    _add_ranges(command)
    _add_tick_hz(command)
    command.add_argument("--raw", action="store_true", help="write the raw records too")
    command.add_argument("--compress", action="store_true",
                         help="compress (HDF5, .npz, MAT, Parquet)")
    command.add_argument("--scaled", action="store_true",
                         help="write values in the units of LOG's description (imu-log "
                              "describe), as float64")
    _add_json(command)
    shown = command.add_mutually_exclusive_group()
    shown.add_argument("--progress", dest="progress", action="store_true", default=None,
                       help="show a progress bar on stderr (default: when it is a terminal)")
    shown.add_argument("--no-progress", dest="progress", action="store_false",
                       help="show none")


def _run_export(options: argparse.Namespace) -> int:
    to_stdout = options.out == STDOUT
    if to_stdout:
        if options.format not in (None, "csv"):
            raise UsageError(f"OUT - writes CSV to standard output: write {options.format} to "
                             "a file")
        if options.json:
            raise UsageError("--json prints to standard output, where OUT - writes the CSV")
    try:
        kind = "csv" if to_stdout else _export.format_for(options.out, options.format)
    except ValueError:
        raise UsageError(f"cannot tell the format from {options.out!r}: give --format (one of "
                         f"{', '.join(_export.FORMAT_NAMES)}) or use a suffix "
                         f"({', '.join(sorted(_export.SUFFIXES))})") from None
    try:
        _export.check_compress(kind, options.compress)
    except ValueError as error:
        raise UsageError(f"--compress: {error}") from None
    ranges = _checked(options)
    seconds = _seconds_option(options, _export.export)
    _export.require_writer(kind)
    reader, imu_count, taken = _layout(options, ranges)
    _say_guess(options.log, taken)
    out = sys.stdout.buffer if to_stdout else options.out
    with Progress(f"{PROG}: exporting", options.progress) as progress:
        done = _export.export(options.log, out, reader, imu_count,
                              format=options.format, raw=options.raw, compress=options.compress,
                              progress=progress, **ranges, **seconds,
                              **({"scaled": True} if options.scaled else {}))
    if options.json:
        _print_json(_fields(done))
    else:
        count = "" if done.imu_count is None else f", {done.imu_count} IMUs"
        line = (f"wrote {'standard output' if to_stdout else done.out} ({done.format}): "
                f"{done.frames} frames of {done.reader}{count}, {done.marks} marks")
        # Beside the CSV on standard output, what was done is a message, on stderr.
        print(line, file=sys.stderr if to_stdout else sys.stdout)
    return 0


# describe --------------------------------------------------------------------------------------

def _add_describe(command: argparse.ArgumentParser) -> None:
    command.add_argument("log", metavar="LOG", help="the log")
    command.add_argument("--reader", metavar="NAME", choices=args.READER_NAMES,
                         help="the reader: " + ", ".join(args.READER_NAMES) + " (without it, "
                              "the description there is printed)")
    command.add_argument("--imu-count", metavar="N", type=_integer,
                         help="the number of IMUs, for the array readers")
    _add_tick_hz(command)
    for option, what in (("--names", "channel names"), ("--units", "units")):
        command.add_argument(option, metavar="TEXT", nargs="+",
                             help=f"{what}: one per value column, six (array_inertial_scan: "
                                  "the same for every IMU) or one for all; comma-separated or "
                                  "apart")
    for option, what in (("--scale", "scale factors"), ("--offset", "offsets")):
        command.add_argument(option, metavar="X", nargs="+",
                             help=f"{what} to units (value = raw * scale + offset), given as "
                                  "--names is")
    _add_json(command)


def _run_describe(options: argparse.Namespace) -> int:
    if options.reader is None:
        given = [o for o in ("imu_count", "tick_hz", "names", "units", "scale", "offset")
                 if getattr(options, o) is not None]
        if given:
            raise UsageError("--reader is needed to write a description")
        found = _description.description(options.log)
        if found is None:
            raise Failed(f"{options.log} has no description "
                         f"({_description.description_path(options.log)}): write one with "
                         "--reader and --imu-count")
    else:
        lists: Dict[str, Any] = {name: _listed(getattr(options, name))
                                 for name in ("names", "units", "scale", "offset")}
        try:
            found = _description.describe(options.log, options.reader, options.imu_count,
                                          tick_hz=options.tick_hz, **lists)
        except (TypeError, ValueError) as error:
            raise UsageError(_as_typed(str(error), "imu_count", "--imu-count")) from None
    if options.json:
        _print_json(_fields(found))
        return 0
    count = "" if found.imu_count is None else f", {found.imu_count} IMUs"
    rate = "" if found.tick_hz is None else f", {_text(found.tick_hz)} ticks a second"
    print(f"{found.path}: {found.reader}{count}{rate}")
    rows = [("column", "unit", "scale", "offset")]
    rows += [(name, unit or "-", _text(scale), _text(offset)) for name, unit, scale, offset in
             zip(found.names, found.units, found.scale, found.offset)]
    _print_rows(rows)
    return 0


def _listed(given: Optional[List[str]]) -> Optional[List[str]]:
    """Values typed apart or comma-separated, as one list."""
    if given is None:
        return None
    return [item.strip() for text in given for item in text.split(",") if item.strip()]


# plot and report --------------------------------------------------------------------------------

def _add_look(command: argparse.ArgumentParser, what: str) -> None:
    command.add_argument("log", metavar="LOG", help="the log")
    command.add_argument("-o", "--out", metavar="OUT", required=True, help=what)
    _add_layout(command)
    _add_tick_hz(command)
    command.add_argument("--scaled", action="store_true",
                         help="values in the units of LOG's description")


def _add_plot(command: argparse.ArgumentParser) -> None:
    _add_look(command, "the picture to write (PNG, or what its suffix names)")
    _add_ranges(command)
    command.add_argument("--bins", metavar="B", type=_integer, default=2000,
                         help="bins across the log or range (default 2000)")
    command.add_argument("--spectrum", action="store_true",
                         help="add each channel's power spectral density (Welch)")


def _run_plot(options: argparse.Namespace) -> int:
    from ._plot import plot

    ranges = _checked(options)
    if options.bins < 1:
        raise UsageError(f"--bins must be 1 or more, not {options.bins}")
    reader, imu_count, taken = _layout(options, ranges)
    _say_guess(options.log, taken)
    plot(options.log, reader, imu_count, bins=options.bins, spectrum=options.spectrum,
         tick_hz=options.tick_hz, scaled=options.scaled, out=options.out, **ranges)
    print(f"wrote {options.out}")
    return 0


def _add_report(command: argparse.ArgumentParser) -> None:
    _add_look(command, "the HTML file to write")
    _add_json(command)


def _run_report(options: argparse.Namespace) -> int:
    from ._report import report

    _checked(options)
    reader, imu_count, taken = _layout(options, {})
    _say_guess(options.log, taken)
    done = report(options.log, options.out, reader, imu_count, tick_hz=options.tick_hz,
                  scaled=options.scaled)
    if options.json:
        _print_json(_fields(done))
    else:
        print(f"wrote {done.out} ({done.bytes} bytes, {done.levels} envelopes)")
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
    "describe": (_add_describe, _run_describe,
                 "Write LOG's description beside it (LOG.imu-log.json: its reader, IMU count, "
                 "tick rate, channel names, units, scale and offset), which every command and "
                 "function then reads LOG with when no reader or IMU count is given; or print "
                 "it."),
    "plot": (_add_plot, _run_plot,
             "Draw LOG, or a range of it, into a picture: per IMU its channels as bands from "
             "each bin's minimum to its maximum, its sampling, damage and gaps, its counts, and "
             "with --spectrum each channel's spectrum."),
    "report": (_add_report, _run_report,
               "Write a report of LOG in one HTML file that works offline: its survey and "
               "zoomable charts of its channels, sampling and damage, at most 5 MB."),
}


# Shared steps ----------------------------------------------------------------------------------

def _checked(options: argparse.Namespace) -> Dict[str, Any]:
    """Checks the options the API checks (--imu-count with --reader, the ranges) as it checks
    them, before anything is opened.

    Returns
    -------
    dict
        The ranges given, as the API's arguments: frames= and time_stamps=.
    """
    try:
        _export.check_layout(options.reader, options.imu_count)
    except (TypeError, ValueError) as error:
        raise UsageError(_as_typed(str(error), "imu_count", "--imu-count")) from None
    ranges = {}
    for option, text in (("--frames", getattr(options, "frames", None)),
                         ("--time-stamps", getattr(options, "time_stamps", None))):
        if text is not None:
            ranges[RANGE_OPTIONS[option][0]] = _range_option(option, text)
    return ranges


def _layout(options: argparse.Namespace,
            ranges: Dict[str, Any]) -> Tuple[str, Optional[int], Optional[Guess]]:
    """The reader and IMU count: as given, or the best guess's; and the ranges' time stamps
    refused for a reader without them.

    Returns
    -------
    tuple
        (reader, imu_count, the guess taken or None), for ``_say_guess`` to tell once the
        command's arguments are all known to be right, so that a usage error is one line.
    """
    reader, imu_count, taken = _export.resolve_layout(options.log, options.reader,
                                                      options.imu_count,
                                                      advice="give --reader and --imu-count")
    if "time_stamps" in ranges and not args.reader_entry(reader)["has_time_stamps"]:
        raise UsageError(f"{reader}'s frames have no time stamps: choose them with --frames")
    return reader, imu_count, taken


def _say_guess(log: str, taken: Optional[Guess]) -> None:
    if taken is not None:
        _say(f"{PROG}: {_export.describe_guess(log, taken)}; give --reader and --imu-count to "
             "choose")


def _integer(text: str) -> int:
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None


def _tick_rate(text: str) -> float:
    try:
        hz = float(text)
    except ValueError:
        hz = math.nan
    if not (math.isfinite(hz) and hz > 0):
        raise argparse.ArgumentTypeError(f"not a positive finite number of ticks a second: "
                                         f"{text!r}")
    return hz


def _seconds_option(options: argparse.Namespace, call: Callable[..., Any]) -> Dict[str, Any]:
    """tick_hz= for `call`, when --tick-hz was given."""
    if getattr(options, "tick_hz", None) is None:
        return {}
    if not _takes(call, "tick_hz"):
        raise Failed(f"--tick-hz needs a version of imu_log_readers whose {call.__name__} "
                     "takes tick_hz=")
    return {"tick_hz": options.tick_hz}


def _takes(call: Callable[..., Any], name: str) -> bool:
    """Whether `call` takes the keyword argument `name`."""
    try:
        parameters = inspect.signature(call).parameters.values()
    except (TypeError, ValueError):
        return True  # no signature to tell by: the call itself will say
    return any(p.name == name or p.kind is p.VAR_KEYWORD for p in parameters)


def _number(text: str) -> Union[int, float]:
    """A number as typed: an integer exactly, else a float."""
    try:
        return int(text)
    except ValueError:
        return float(text)


# The ranges the options give: the API's argument, its parser, what the option's text is, and
# how an end is read from it (and what it must then be).
RANGE_OPTIONS: Dict[str, Tuple[str, Callable[[Any], Any], str, Callable[[str], Any], str]] = {
    "--frames": ("frames", frame_range, "A:B", int, "a whole number"),
    "--time-stamps": ("time_stamps", stamp_range, "T0:T1", _number, "a number"),
}


def _range_option(option: str, text: str) -> Tuple[Any, Any]:
    """`option`'s text A:B as the API's (A, B), an empty end None, checked by the API's own
    parser of the argument; and refused when B < A, which can only be a slip of the hand."""
    name, parse, form, read_end, what = RANGE_OPTIONS[option]
    first, colon, last = text.partition(":")
    if not colon:
        raise UsageError(f"{option} takes {form} (either end may be left out), not {text!r}")
    ends = []
    for end in (first.strip(), last.strip()):
        try:
            ends.append(read_end(end) if end else None)
        except ValueError:
            raise UsageError(f"{option}: not {what}: {end!r}") from None
    try:
        parse(tuple(ends))
    except (TypeError, ValueError) as error:
        raise UsageError(_as_typed(str(error), name, option)) from None
    if None not in ends and ends[1] < ends[0]:
        raise UsageError(f"{option} {text}: the range ends before it starts")
    return ends[0], ends[1]


def _as_typed(message: str, name: str, option: str) -> str:
    """An error message of the API's, naming the option where it names the API's argument
    (``imu_count``, or in words, ``imu count``)."""
    spelled = re.escape(name).replace("_", "[_ ]")
    return re.sub(rf"\b{spelled}\b", option, message)


def _show_warning(message: Union[Warning, str], category: Type[Warning], filename: str,
                  lineno: int, file: Optional[TextIO] = None, line: Optional[str] = None) -> None:
    """A warning as the command shows it: one line on stderr, whatever its category."""
    _say(f"{PROG}: warning: {message}")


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
            return f"{options.log}: {reason}"
        name = os.fsdecode(name)
        out = getattr(options, "out", None)
        if out == STDOUT and name == getattr(getattr(sys.stdout, "buffer", None), "name", None):
            return f"cannot write standard output: {reason}"
        if name == out:
            return f"cannot write {name}: {reason}"
        if isinstance(error, (FileNotFoundError, IsADirectoryError, PermissionError,
                              NotADirectoryError)) or error.errno == errno.ENAMETOOLONG:
            return f"cannot open {name}: {reason}"
        return f"cannot read {name}: {reason}"
    text = str(error) or type(error).__name__
    if isinstance(error, Failed) or _names_a_file(text, options):
        return text
    # An export's ValueError or ImportError is of what it writes (a format's module missing, a
    # MAT-file's limit); anything else is of the log.
    out = getattr(options, "out", None)
    about = out if out is not None and isinstance(error, (ValueError, ImportError)) else options.log
    return f"{about}: {text}"


def _names_a_file(text: str, options: argparse.Namespace) -> bool:
    return any(name in text for name in (getattr(options, "log", None),
                                         getattr(options, "out", None)) if name)


def _say(line: str) -> None:
    """One line on stderr: a message with line breaks in it is joined into one."""
    print(one_line(line), file=sys.stderr)


def _silence_stdout() -> None:
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
    except (OSError, ValueError):
        pass
