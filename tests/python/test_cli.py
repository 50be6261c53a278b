"""The command line, imu-log: its output against the Python API, its options parsed and
checked as the API's arguments are, its exit codes and one-line errors and warnings, the guess
said on stderr, and the progress bar only where someone watches."""

import dataclasses
import fcntl
import json
import os
import pty
import re
import struct
import subprocess
import sys
import termios
from pathlib import Path

import numpy as np
import pytest

import imu_log_readers as ilr
import logs
from conftest import LOG_CASES, case_id
from imu_log_readers import _cli, _export
from imu_log_readers._cli import main
from imu_log_readers._progress import Progress


def layout_options(reader, count):
    return ["--reader", reader] + ([] if count is None else ["--imu-count", str(count)])


def run_in_process(capsys, *argv):
    code = main([str(a) for a in argv])
    out, err = capsys.readouterr()
    return code, out, err


def run_command(*argv, stderr_terminal=False, env=None):
    """imu-log as a user runs it (python -m imu_log_readers), in its own process."""
    command = [sys.executable, "-m", "imu_log_readers"] + [str(a) for a in argv]
    full_env = dict(os.environ, **(env or {}))
    if not stderr_terminal:
        done = subprocess.run(command, capture_output=True, text=True, timeout=120, env=full_env)
        return done.returncode, done.stdout, done.stderr
    # stderr on a terminal of its own, as when the command runs in one.
    leader, follower = pty.openpty()
    # A terminal's size, as a real one has (tqdm draws nothing on one of no columns).
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=follower, text=True,
                              timeout=120, env=full_env)
        os.close(follower)
        follower = -1
        shown = b""
        while True:
            try:
                piece = os.read(leader, 65536)
            except OSError:  # the terminal's other end is closed: all was read
                break
            if not piece:
                break
            shown += piece
    finally:
        if follower >= 0:
            os.close(follower)
        os.close(leader)
    return done.returncode, done.stdout, shown.decode(errors="replace")


def api_fields(thing):
    """A Python API object as JSON gives it back."""
    if isinstance(thing, tuple) and hasattr(thing, "_asdict"):
        thing = thing._asdict()
    elif dataclasses.is_dataclass(thing):
        thing = dataclasses.asdict(thing)
    return json.loads(json.dumps(thing, default=lambda a: a.tolist()))


@pytest.mark.parametrize("case", LOG_CASES[::3], ids=case_id)
def test_info_and_guess_print_what_the_api_returns(case, case_logs, capsys):
    reader, count, _ = case
    path = case_logs[case]
    before = sorted(os.listdir(path.parent))
    code, out, err = run_in_process(capsys, "info", path, *layout_options(reader, count),
                                    "--json")
    assert (code, err) == (0, "")
    assert json.loads(out) == api_fields(ilr.info(path, reader, count))
    code, out, err = run_in_process(capsys, "guess", path, "--json")
    assert (code, err) == (0, "")
    assert json.loads(out) == [api_fields(g) for g in ilr.guess(path)]
    # Surveys leave nothing behind.
    assert sorted(os.listdir(path.parent)) == before


def test_info_of_a_wrapped_log_runs_forward(tmp_path, capsys):
    # Raw stamps start again at 0 past 2**32; what info shows first is the count that goes on.
    path = tmp_path / "wrapped.bin"
    path.write_bytes(logs.wrapping_log(np.random.default_rng(3), 58))
    found = ilr.info(path, "array_inertial_scan", 4)
    assert found.last_time_stamp < found.first_time_stamp < found.last_unwrapped
    code, out, err = run_in_process(capsys, "info", path, "--reader", "array_inertial_scan",
                                    "--imu-count", "4")
    assert (code, err) == (0, "")
    lines = dict(re.split(r"\s{2,}", line, maxsplit=1) for line in out.splitlines())
    first, _, last = lines["time stamps"].split()[:3]
    assert (int(first), int(last)) == (found.first_unwrapped, found.last_unwrapped)


def test_info_as_text_shows_the_fields_one_a_line(case_logs, capsys):
    path = case_logs[("array_inertial_scan", 4, "damaged")]
    found = ilr.info(path, "array_inertial_scan", 4)
    code, out, err = run_in_process(capsys, "info", path, "--reader", "array_inertial_scan",
                                    "--imu-count", "4")
    assert (code, err) == (0, "")
    lines = dict(re.split(r"\s{2,}", line, maxsplit=1) for line in out.splitlines())
    assert lines["frames"] == str(found.frames)
    assert lines["marks"] == str(found.marks)
    assert lines["tail bytes"] == str(found.tail_bytes)
    assert lines["rejected runs"].startswith(f"{len(found.rejected)} (")
    assert lines["time stamps"] == (f"{found.first_unwrapped} to {found.last_unwrapped} "
                                    f"(unwrapped, {found.wraps} wraps)")
    assert lines["raw time stamps"] == f"{found.first_time_stamp} to {found.last_time_stamp}"
    code, out, _ = run_in_process(capsys, "guess", path)
    best = ilr.guess(path)[0]
    assert out.splitlines()[1].split() == [best.reader, str(best.imu_count),
                                           str(best.frame_length), f"{best.fraction:.3f}"]


def test_without_a_reader_the_best_guess_is_read_and_said_on_stderr(case_logs, capsys):
    path = case_logs[("array_inertial_scan", 4, "cut")]
    code, out, err = run_in_process(capsys, "info", path, "--json")
    assert code == 0
    assert err.count("\n") == 1
    assert "as array_inertial_scan with 4 IMUs, the best guess" in err
    assert json.loads(out) == api_fields(ilr.info(path, "array_inertial_scan", 4))
    # A reader without its count: the count is guessed for that reader.
    code, _, err = run_in_process(capsys, "info", path, "--reader", "array_inertial_scan")
    assert code == 0 and "with 4 IMUs" in err


# (the options, the same range as the API's arguments)
EXPORTED_RANGES = [
    ([], {}),
    (["--frames", "3:11"], {"frames": (3, 11)}),
    (["--frames", ":5"], {"frames": (None, 5)}),
    (["--frames", "30:"], {"frames": (30, None)}),
    (["--frames", ":"], {"frames": (None, None)}),
    (["--frames", "8:8"], {"frames": (8, 8)}),
    (["--time-stamps", "100:199"], {"time_stamps": (100, 199)}),
    (["--time-stamps", "100.5:199.5"], {"time_stamps": (100.5, 199.5)}),
    (["--time-stamps", "1.5:20.5"], {"time_stamps": (1.5, 20.5)}),
    (["--time-stamps=-inf:5e1"], {"time_stamps": (-np.inf, 50.0)}),
    (["--time-stamps", "105:105.5"], {"time_stamps": (105, 105.5)}),   # no whole tick inside
]


@pytest.mark.parametrize("ranges, arguments", EXPORTED_RANGES,
                         ids=[" ".join(r) or "whole" for r, _ in EXPORTED_RANGES])
def test_export_writes_what_the_api_reads(ranges, arguments, case_logs, tmp_path, capsys):
    path = case_logs[("array_inertial_scan", 4, "damaged")]
    wanted = ilr.read(path, "array_inertial_scan", 4, **arguments)
    out = tmp_path / "log.npz"
    code, printed, err = run_in_process(capsys, "export", path, out, "--reader",
                                        "array_inertial_scan", "--imu-count", "4", "--raw",
                                        "--json", *ranges)
    assert (code, err) == (0, "")
    with np.load(out) as z:
        for name in wanted.names:
            assert z[name].tobytes() == wanted[name].tobytes(), name
    reported = json.loads(printed)
    assert reported == {"source": str(path), "out": str(out), "format": "npz",
                        "reader": "array_inertial_scan", "imu_count": 4,
                        "frames": wanted.frames, "marks": reported["marks"]}


def test_export_names_its_format_with_format(case_logs, tmp_path, capsys):
    path = case_logs[("array_inertial_scan", 4, "damaged")]
    code, printed, _ = run_in_process(capsys, "export", path, tmp_path / "log.bin",
                                      "--format", "csv", *layout_options("array_inertial_scan", 4))
    assert code == 0 and printed.startswith(f"wrote {tmp_path / 'log.bin'} (csv): ")
    assert (tmp_path / "log.bin").read_text().startswith("time_stamp,imu0_0,")


STAMPED = ["--reader", "array_inertial_scan", "--imu-count", "4"]

# (arguments, exit code, a piece of the one line on stderr). {stamped} is a log with time
# stamps, read with STAMPED; {log} one of record14_scan, whose frames have none.
FAILURES = [
    (["info", "{missing}", "--reader", "record14_scan"], 1, "cannot open {missing}"),
    (["info", "{folder}", "--reader", "record14_scan"], 1, "cannot open {folder}"),
    (["info", "{garbage}"], 1, "no reader fits {garbage}: give --reader and --imu-count"),
    (["export", "{log}", "{folder}/no/such/out.h5", "--reader", "record14_scan"], 1,
     "cannot write {folder}/no/such/out.h5"),
    (["export", "{log}", "{folder}/out.parquet", "--reader", "record14_scan"], 1,
     "{folder}/out.parquet: "),
    (["export", "{garbage}", "{folder}/out.parquet"], 1, "'parquet' extra"),  # before guessing
    (["info", "{log}", "--reader", "no_such_scan"], 2, "argument --reader: invalid choice"),
    (["info", "{log}", "--reader", "record14_scan", "--imu-count", "3"], 2,
     "record14_scan takes no --imu-count"),
    (["info", "{log}", "--reader", "array_inertial_scan", "--imu-count", "256"], 2,
     "--imu-count must be 0 to 255"),
    (["info", "{log}", "--imu-count=-1"], 2, "--imu-count must be 0 to 255"),
    (["info", "{log}", "--imu-count", "four"], 2, "argument --imu-count: not a whole number"),
    (["export", "{log}", "{folder}/out.xyz", "--reader", "record14_scan"], 2, "--format"),
    (["export", "{log}", "{folder}/out.h5", "--format", "xlsx"], 2,
     "argument --format: invalid choice"),
    (["export", "{log}", "{folder}/out.h5", "--frames", "7"], 2, "--frames takes A:B"),
    (["export", "{log}", "{folder}/out.h5", "--frames", "1.5:7"], 2,
     "--frames: not a whole number: '1.5'"),
    (["export", "{log}", "{folder}/out.h5", "--frames=-3:5"], 2, "error: --frames "),
    (["export", "{log}", "{folder}/out.h5", "--frames", "10:0"], 2,
     "--frames 10:0: the range ends before it starts"),
    (["summary", "{log}", "--frames", "10:0"], 2, "--frames 10:0: "),
    (["export", "{stamped}", "{folder}/out.h5", *STAMPED, "--time-stamps", "20.5:1.5"], 2,
     "--time-stamps 20.5:1.5: the range ends before it starts"),
    (["export", "{stamped}", "{folder}/out.h5", *STAMPED, "--time-stamps", "a:5"], 2,
     "--time-stamps: not a number: 'a'"),
    (["export", "{stamped}", "{folder}/out.h5", *STAMPED, "--time-stamps", "0-9"], 2,
     "--time-stamps takes T0:T1"),
    (["export", "{stamped}", "{folder}/out.h5", *STAMPED, "--time-stamps=nan:5"], 2,
     "error: --time-stamps "),
    (["summary", "{stamped}", *STAMPED, "--frames", "1:5", "--time-stamps", "0:90"], 2,
     "give --frames or --time-stamps, not both"),
    (["export", "{log}", "{folder}/out.h5", "--reader", "record14_scan", "--time-stamps",
      "0:9"], 2, "record14_scan's frames have no time stamps: choose them with --frames"),
    (["summary", "{stamped}", "--frames", "1:5", "--time-stamps", "0:90"], 2,  # guessed
     "give --frames or --time-stamps, not both"),
    (["export", "{log}", "{folder}/out.csv", "--reader", "record14_scan", "--compress"], 2,
     "--compress: CSV is written uncompressed"),
    (["export", "{log}", "-", "--reader", "record14_scan", "--format", "hdf5"], 2,
     "OUT - writes CSV to standard output: write hdf5 to a file"),
    (["export", "{log}", "-", "--reader", "record14_scan", "--json"], 2,
     "--json prints to standard output, where OUT - writes the CSV"),
    (["info", "{log}", "--tick-hz", "0"], 2, "argument --tick-hz: not a positive finite"),
    (["info", "{log}", "--tick-hz=-1000"], 2, "argument --tick-hz: "),
    (["summary", "{log}", "--tick-hz", "nan"], 2, "argument --tick-hz: "),
    (["summary", "{log}", "--tick-hz", "inf"], 2, "argument --tick-hz: "),
    (["export", "{log}", "{folder}/out.h5", "--tick-hz", "1e400"], 2, "argument --tick-hz: "),
    (["export", "{log}", "{folder}/out.h5", "--tick-hz", "fast"], 2, "argument --tick-hz: "),
    (["export", "{log}", "{folder}/out.h5", "--tick-hz"], 2, "argument --tick-hz: expected"),
    (["guess", "{log}", "--tick-hz", "1000"], 2, "unrecognized arguments: --tick-hz"),
    (["frobnicate", "{log}"], 2, "invalid choice"),
    ([], 2, "required"),
]

@pytest.fixture(scope="module")
def no_pyarrow(tmp_path_factory):
    """An environment in which pyarrow fails to import, as where it is not installed."""
    folder = tmp_path_factory.mktemp("no_pyarrow")
    (folder / "pyarrow").mkdir()
    (folder / "pyarrow" / "__init__.py").write_text("raise ImportError('not installed')\n")
    return {"PYTHONPATH": str(folder)}


# What the API calls its arguments: a usage error names the option instead.
API_NAMES = re.compile(r"\b(imu_count|time_stamps|tick_hz|frames=|compress=|format=)")


@pytest.mark.parametrize("argv, code, message", FAILURES,
                         ids=[" ".join(f[0][:1] + f[0][-2:]) or "nothing" for f in FAILURES])
def test_failures_exit_1_usage_errors_2_each_one_line_without_a_traceback(argv, code, message,
                                                                          case_logs, tmp_path,
                                                                          no_pyarrow):
    garbage = tmp_path / "garbage.bin"
    garbage.write_bytes(bytes(range(256)) * 40)
    names = {"missing": tmp_path / "missing.bin", "folder": tmp_path, "garbage": garbage,
             "log": case_logs[("record14_scan", None, "damaged")],
             "stamped": case_logs[("array_inertial_scan", 4, "damaged")]}
    argv = [a.format(**names) for a in argv]
    # Parquet's rows are about a missing pyarrow, wherever it is installed.
    parquet = any(a.endswith(".parquet") for a in argv)
    got, out, err = run_command(*argv, env=no_pyarrow if parquet else None)
    assert got == code, err
    assert out == ""
    assert err.count("\n") == 1 and "Traceback" not in err, err
    assert message.format(**names) in err
    if code == 2:
        assert API_NAMES.search(err) is None, err
    else:  # a failure names the file it is about
        assert any(str(name) in err for name in names.values()), err
    assert sorted(os.listdir(tmp_path)) == ["garbage.bin"]  # nothing half written


# (the options, the API's arguments they give, the API's name of the argument)
API_RANGE_ERRORS = [
    (["--frames=-3:5"], {"frames": (-3, 5)}, "frames", "--frames"),
    (["--frames", "2:-1"], {"frames": (2, -1)}, "frames", "--frames"),
    (["--time-stamps=nan:5"], {"time_stamps": (float("nan"), 5)}, "time stamps",
     "--time-stamps"),
    (["--time-stamps", "0:nan"], {"time_stamps": (0, float("nan"))}, "time stamps",
     "--time-stamps"),
]


@pytest.mark.parametrize("ranges, arguments, name, option", API_RANGE_ERRORS,
                         ids=[" ".join(r) for r, *_ in API_RANGE_ERRORS])
def test_a_range_the_api_refuses_is_refused_with_its_message_naming_the_option(
        ranges, arguments, name, option, case_logs, tmp_path, capsys):
    path = case_logs[("array_inertial_scan", 4, "damaged")]
    with pytest.raises(ValueError) as refused:
        ilr.read(path, "array_inertial_scan", 4, **arguments)
    message = str(refused.value)
    assert name in message
    for command in (["export", path, tmp_path / "out.npz"], ["summary", path]):
        code, out, err = run_in_process(capsys, *command, *STAMPED, *ranges)
        assert (code, out) == (2, "")
        assert err == f"imu-log {command[0]}: error: {message.replace(name, option)}\n"
    assert os.listdir(tmp_path) == []


def test_warnings_show_as_one_line_of_the_command(case_logs, tmp_path):
    # A layout that leaves the log outside frames: ImplausibleLayoutWarning, on one line.
    path = case_logs[("array_inertial_scan", 4, "cut")]
    code, out, err = run_command("info", path, "--reader", "array_inertial_scan",
                                 "--imu-count", "1", "--json")
    assert code == 0 and json.loads(out)["frames"] == 0
    assert err.count("\n") == 1 and err.startswith("imu-log: warning: only "), err
    # Warnings made errors stay one line, and fail the command.
    code, out, err = run_command("info", path, "--reader", "array_inertial_scan",
                                 "--imu-count", "1", env={"PYTHONWARNINGS": "error"})
    assert (code, out) == (1, "")
    assert err.count("\n") == 1 and err.startswith(f"imu-log: {path}: "), err
    # The guess the command takes is said on one line too, and so is the export's own.
    code, out, err = run_command("export", path, tmp_path / "out.npz")
    assert code == 0 and out.startswith("wrote ")
    assert err.count("\n") == 1 and "the best guess" in err, err


def test_the_progress_bar_shows_on_a_terminal_or_when_asked_never_on_a_pipe(case_logs, tmp_path):
    path = case_logs[("array_thermal_scan", 12, "damaged")]
    layout = layout_options("array_thermal_scan", 12)
    out = tmp_path / "out.h5"
    code, _, err = run_command("export", path, out, *layout)
    assert (code, err) == (0, "")
    code, _, err = run_command("export", path, out, *layout, "--progress")
    assert code == 0 and "exporting" in err
    code, _, shown = run_command("export", path, out, *layout, stderr_terminal=True)
    assert code == 0 and "exporting" in shown
    code, _, shown = run_command("export", path, out, *layout, "--no-progress",
                                 stderr_terminal=True)
    assert (code, shown) == (0, "")


def test_without_tqdm_the_progress_is_one_line_redrawn_and_cleared():
    import io

    class Terminal(io.StringIO):
        def isatty(self):
            return True

    shown = Terminal()
    with Progress("exporting", None, shown, use_tqdm=False) as progress:
        progress(0, 4_000_000)
        progress(4_000_000, 4_000_000)
    text = shown.getvalue()
    assert text.startswith("\rexporting:   0% (0.0 of 4.0 MB)")
    assert "\rexporting: 100% (4.0 of 4.0 MB)" in text
    assert text.endswith("\r")  # the line is blanked at the end
    piped = io.StringIO()
    with Progress("exporting", None, piped) as progress:
        progress(1, 2)
    assert piped.getvalue() == ""


def test_the_console_script_is_installed_and_says_its_version():
    script = Path(sys.executable).parent / "imu-log"
    assert script.exists(), "pip installs the imu-log console script beside the interpreter"
    done = subprocess.run([str(script), "--version"], capture_output=True, text=True,
                          timeout=60)
    assert (done.returncode, done.stdout.strip()) == (0, f"imu-log {ilr.__version__}")


class FakeSummary:
    """What imu_log_readers.summary returns, as the command reads it."""

    def __init__(self, width):
        self.count = np.full(width, 3, dtype=np.int64)
        self.mean = np.arange(width, dtype=np.float64) / 3
        self.variance = np.ones(width)
        self.minimum = np.zeros(width)
        self.maximum = np.full(width, 7.0)
        self.first_time_stamp, self.last_time_stamp = 0, 380
        self.wraps, self.median_step, self.gaps = 0, 10.0, 2

    def as_dict(self):
        return {"count": self.count.tolist(), "mean": self.mean.tolist(),
                "first_time_stamp": self.first_time_stamp, "gaps": self.gaps}


def test_summary_prints_the_summary_by_column(case_logs, capsys, monkeypatch):
    path = case_logs[("array_inertial_scan", 4, "damaged")]
    calls = []

    def summary(*call, **ranges):
        calls.append((call, ranges))
        return FakeSummary(24)

    monkeypatch.setattr(ilr, "summary", summary, raising=False)
    layout = layout_options("array_inertial_scan", 4)
    code, out, err = run_in_process(capsys, "summary", path, *layout, "--frames", "2:9",
                                    "--json")
    assert (code, err) == (0, "")
    assert json.loads(out) == FakeSummary(24).as_dict()
    assert calls[-1] == ((str(path), "array_inertial_scan", 4), {"frames": (2, 9)})
    code, out, err = run_in_process(capsys, "summary", path, *layout, "--time-stamps", "0:90")
    assert (code, err) == (0, "")
    assert calls[-1][1] == {"time_stamps": (0, 90)}
    rows = [line.split() for line in out.splitlines()]
    assert ["median", "step", "10"] in rows and ["gaps", "2"] in rows
    header = rows.index(["column", "count", "mean", "variance", "minimum", "maximum"])
    assert rows[header + 1] == ["imu0_0", "3", "0", "1", "0", "7"]
    assert rows[header + 24] == ["imu3_5", "3", "7.66667", "1", "0", "7"]


def test_summary_without_summaries_in_the_package_says_so(case_logs, capsys, monkeypatch):
    monkeypatch.delattr(ilr, "summary", raising=False)
    code, out, err = run_in_process(capsys, "summary",
                                    case_logs[("record14_scan", None, "damaged")],
                                    "--reader", "record14_scan")
    assert (code, out) == (1, "")
    assert err == "imu-log: this version of imu_log_readers has no summaries " \
                  "(imu_log_readers.summary)\n"


def test_summary_as_json_is_the_apis_summary(case_logs, capsys):
    if not hasattr(ilr, "summary"):
        pytest.skip("imu_log_readers.summary is not in this package")
    path = case_logs[("array_inertial_scan", 4, "damaged")]
    code, out, err = run_in_process(capsys, "summary", path, "--json",
                                    *layout_options("array_inertial_scan", 4))
    assert (code, err) == (0, "")
    wanted = ilr.summary(path, "array_inertial_scan", 4).as_dict()
    assert json.loads(out) == json.loads(json.dumps(wanted))


def fake_export(*call, **options):
    return ilr.Exported(source=str(call[0]), out=str(call[1]), format="npz", reader=call[2],
                        imu_count=call[3], frames=0, marks=0)


# command -> (where the command finds the API's call, what the call returns)
CALLS = {
    "info": (_cli, "info", lambda *call, **options: {"frames": 0}),
    "summary": (ilr, "summary", lambda *call, **options: FakeSummary(24)),
    "export": (_export, "export", fake_export),
}


@pytest.mark.parametrize("command", CALLS)
def test_tick_hz_goes_to_the_api_only_when_given(command, case_logs, tmp_path, capsys,
                                                 monkeypatch):
    where, name, returns = CALLS[command]
    calls = []

    def takes_tick_hz(*call, tick_hz=None, **options):
        calls.append({} if tick_hz is None else {"tick_hz": tick_hz})
        return returns(*call, **options)

    def takes_none(path, *call, frames=None, time_stamps=None, format=None, raw=False,
                   compress=False, progress=None):
        calls.append("called")
        return returns(path, *call)

    monkeypatch.setattr(where, name, takes_tick_hz, raising=False)
    argv = [command, case_logs[("array_inertial_scan", 4, "damaged")]]
    argv += [tmp_path / "out.npz"] if command == "export" else []
    argv += STAMPED + ["--json"]
    for given, passed in (("1000", 1000.0), ("2.5e6", 2.5e6), ("0.5", 0.5)):
        code, _, err = run_in_process(capsys, *argv, "--tick-hz", given)
        assert (code, err, calls[-1]) == (0, "", {"tick_hz": passed})
    code, _, err = run_in_process(capsys, *argv)
    assert (code, err, calls[-1]) == (0, "", {})
    # A version of the package whose call takes no tick_hz: the option fails, saying so, before
    # the call; without the option the call is made as before.
    monkeypatch.setattr(where, name, takes_none, raising=False)
    calls.clear()
    code, out, err = run_in_process(capsys, *argv, "--tick-hz", "1000")
    assert (code, out, calls) == (1, "", [])
    assert err.startswith("imu-log: --tick-hz needs a version of imu_log_readers whose ")
    assert err.count("\n") == 1
    code, _, err = run_in_process(capsys, *argv)
    assert (code, err, calls) == (0, "", ["called"])


@pytest.mark.parametrize("arguments", [[], ["--raw", "--frames", "3:40"], ["--tick-hz", "1000"]])
def test_export_to_dash_writes_the_csv_to_stdout_and_no_file(arguments, case_logs, tmp_path):
    path = case_logs[("array_inertial_scan", 4, "damaged")]
    ilr.export(path, tmp_path / "file.csv", "array_inertial_scan", 4,
               raw="--raw" in arguments, frames=(3, 40) if "--frames" in arguments else None,
               tick_hz=1000.0 if "--tick-hz" in arguments else None)
    command = [sys.executable, "-m", "imu_log_readers", "export", str(path), "-",
               *layout_options("array_inertial_scan", 4), *arguments]
    done = subprocess.run(command, capture_output=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout == (tmp_path / "file.csv").read_bytes()
    assert done.stderr.decode().startswith("wrote standard output (csv): ")
    assert sorted(os.listdir(tmp_path)) == ["file.csv"]


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full here")
def test_export_to_dash_on_a_full_stdout_fails_with_one_line(case_logs, tmp_path):
    path = case_logs[("array_inertial_scan", 4, "damaged")]
    command = [sys.executable, "-m", "imu_log_readers", "export", str(path), "-",
               *layout_options("array_inertial_scan", 4)]
    with open("/dev/full", "wb") as full:
        done = subprocess.run(command, stdout=full, stderr=subprocess.PIPE, text=True,
                              timeout=120, cwd=tmp_path)
    assert done.returncode == 1
    assert done.stderr == "imu-log: cannot write standard output: No space left on device\n"
    assert os.listdir(tmp_path) == []
