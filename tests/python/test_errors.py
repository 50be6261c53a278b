"""Errors and warnings as a Python user meets them: logs that cannot be opened, reads that fail
part way, memory that runs out, wrong arguments, thread counts, warnings shown on one line; and
every kind of path."""

import errno
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import warnings
from pathlib import Path

import numpy as np
import pytest

import imu_log_readers as ilr
import logs
from imu_log_readers import _core

# Every function that takes a path, called on one.
CALLS = {
    "array_inertial_scan": lambda p: ilr.array_inertial_scan(p, 4),
    "array_thermal_scan": lambda p: ilr.array_thermal_scan(p, 4),
    "single_float_scan": ilr.single_float_scan,
    "record14_scan": ilr.record14_scan,
    "read": lambda p: ilr.read(p, "array_inertial_scan", 4, start=10, max_frames=2),
    "info": lambda p: ilr.info(p, "record14_scan"),
    "guess": ilr.guess,
    "read_many": lambda p: ilr.read_many([p], "single_float_scan"),
    "iter_parts": lambda p: list(ilr.iter_parts(p, "record14_scan", max_frames=1)),
}


@pytest.fixture
def sample_log(tmp_path):
    path = tmp_path / "sample.bin"
    path.write_bytes(b"".join(logs.random_frames(np.random.default_rng(5), 30, 58)))
    return path


@pytest.mark.parametrize("call", CALLS, ids=str)
@pytest.mark.parametrize("where, error, code", [
    ("missing.bin", FileNotFoundError, errno.ENOENT),
    ("", FileNotFoundError, errno.ENOENT),
    (".", IsADirectoryError, errno.EISDIR),
])
def test_a_log_that_cannot_be_opened_raises_with_errno_and_filename(call, where, error, code,
                                                                    tmp_path):
    path = str(tmp_path / where) if where else ""
    with pytest.raises(error) as raised:
        CALLS[call](path)
    assert raised.value.errno == code
    assert raised.value.filename == path


# Calls every function that takes a path on each path in LOGS (a named pipe with no writer, a
# device that never ends) and prints, as JSON, what each raised: its class, errno and filename.
REFUSED_BY_EACH = r"""
import json, os, sys
import imu_log_readers as ilr
calls = {
    "array_inertial_scan": lambda p: ilr.array_inertial_scan(p, 4),
    "array_thermal_scan": lambda p: ilr.array_thermal_scan(p, 4),
    "single_float_scan": ilr.single_float_scan,
    "record14_scan": ilr.record14_scan,
    "read": lambda p: ilr.read(p, "record14_scan", threads=4),
    "read range": lambda p: ilr.read(p, "record14_scan", frames=(0, 10)),
    "info": lambda p: ilr.info(p, "record14_scan"),
    "summary": lambda p: ilr.summary(p, "record14_scan"),
    "index": lambda p: ilr.index(p, "record14_scan"),
    "plan_parts": lambda p: ilr.plan_parts(p, "record14_scan"),
    "guess": ilr.guess,
    "read_many": lambda p: ilr.read_many([p], "record14_scan"),
    "iter_parts": lambda p: list(ilr.iter_parts(p, "record14_scan")),
    "LogReader": lambda p: ilr.LogReader(p, "record14_scan").read(),
    "export": lambda p: ilr.export(p, os.environ["OUT"], "record14_scan"),
}
raised = {}
for path in os.environ["LOGS"].split(os.pathsep):
    for name, call in calls.items():
        try:
            call(path)
            raised[name + " " + path] = None
        except BaseException as e:
            raised[name + " " + path] = [type(e).__name__, getattr(e, "errno", None),
                                         getattr(e, "filename", None)]
print(json.dumps(raised))
"""


def test_a_file_that_is_not_a_regular_file_is_refused_at_once(tmp_path):
    # A named pipe with no writer: an ordinary open waits for one for ever. The calls run in a
    # process of their own, under a time limit, so that one that waits fails instead of hanging.
    pipe = tmp_path / "log.pipe"
    os.mkfifo(pipe)
    paths = [str(pipe), "/dev/zero"]
    done = subprocess.run([sys.executable, "-c", REFUSED_BY_EACH], capture_output=True,
                          text=True, timeout=60,
                          env={**os.environ, "LOGS": os.pathsep.join(paths),
                               "OUT": str(tmp_path / "out.csv")})
    assert done.returncode == 0, done.stderr
    raised = json.loads(done.stdout.splitlines()[-1])
    for call, what in raised.items():
        assert what == ["OSError", errno.EINVAL, call.split(" ")[-1]], call
    assert not (tmp_path / "out.csv").exists()


def run_python(code, env=None, python=sys.executable, **kwargs):
    """Runs `code` in a fresh interpreter of this Python; returns its last line, read as JSON."""
    done = subprocess.run([python, "-c", code], capture_output=True, text=True,
                          env={**os.environ, **(env or {})}, timeout=300, **kwargs)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.splitlines()[-1])


# Calls each function on the log named by argv-like variable LOG, and prints, as JSON, what
# each one raised: its class, errno and filename.
RAISED_BY_EACH = r"""
import json, os
import imu_log_readers as ilr
path = os.environ["LOG"]
calls = {
    "array_inertial_scan": lambda: ilr.array_inertial_scan(path, 4),
    "read": lambda: ilr.read(path, "array_inertial_scan", 4, max_frames=2),
    "info": lambda: ilr.info(path, "array_inertial_scan", 4),
    "guess": lambda: ilr.guess(path),
}
raised = {}
for name, call in calls.items():
    try:
        call()
        raised[name] = None
    except BaseException as e:
        raised[name] = [type(e).__name__, getattr(e, "errno", None), getattr(e, "filename", None)]
print(json.dumps(raised))
"""


@pytest.fixture
def open_folder():
    """A folder that every user can enter, unlike pytest's own temporary folders."""
    folder = Path(tempfile.mkdtemp())
    folder.chmod(0o755)
    yield folder
    shutil.rmtree(folder)


def unprivileged_python(folder):
    """How to run this Python as an unprivileged user, who may not enter the folders of the
    checkout, its build or its virtual environment (a checkout inside a folder of mode 0700, as
    mktemp -d makes): the base interpreter by its own path, from `folder`, with a copy of the
    installed package in `folder` on its path. Keywords for run_python, and "env"."""
    site = folder / "site"
    shutil.copytree(Path(ilr.__file__).parent, site / "imu_log_readers",
                    ignore=shutil.ignore_patterns("__pycache__"))
    for where in [site, *site.rglob("*")]:
        where.chmod(0o755 if where.is_dir() else 0o644)
    python = os.path.realpath(getattr(sys, "_base_executable", sys.executable))
    return {"user": 65534, "cwd": str(folder), "python": python,
            "env": {"PYTHONPATH": str(site)}}


def test_an_unreadable_log_raises_permission_error(sample_log, open_folder):
    unreadable = open_folder / "unreadable.bin"
    readable = open_folder / "readable.bin"
    for path in (unreadable, readable):
        path.write_bytes(sample_log.read_bytes())
    unreadable.chmod(0)
    readable.chmod(0o644)
    user = {}
    if os.geteuid() == 0:
        user = unprivileged_python(open_folder)
        try:
            probe = subprocess.run([user["python"], "-c", "import imu_log_readers"],
                                   capture_output=True, timeout=60,
                                   env={**os.environ, **user["env"]},
                                   **{k: v for k, v in user.items() if k not in ("python", "env")})
        except OSError as e:
            pytest.skip(f"running as root, and no unprivileged user can run Python: {e}")
        if probe.returncode != 0:
            pytest.skip("running as root, and no unprivileged user can import the package")
    env = user.pop("env", {})
    # The readable twin in the same folder reads: only the file's own mode stops the other.
    assert set(run_python(RAISED_BY_EACH, {**env, "LOG": str(readable)}, **user).values()) == {None}
    for name, what in run_python(RAISED_BY_EACH, {**env, "LOG": str(unreadable)}, **user).items():
        assert what == ["PermissionError", errno.EACCES, str(unreadable)], name


def test_a_read_failing_part_way_raises_os_error_with_errno_and_filename(tmp_path):
    library = os.environ.get("IMU_LOG_READERS_FAULT_LIB", "")
    if not library or not Path(library).exists():
        pytest.skip(f"no fault library at IMU_LOG_READERS_FAULT_LIB ({library!r}): "
                    "build the project first")
    path = tmp_path / "failing.bin"
    path.write_bytes(b"".join(logs.random_frames(np.random.default_rng(9), 40000, 58)))
    # The reads fail after 1000 bytes: inside every one of the calls' first reads.
    # After whatever is preloaded already (a sanitizer's runtime must come first).
    preload = ":".join(p for p in (os.environ.get("LD_PRELOAD", ""), library) if p)
    fault = {"LD_PRELOAD": preload, "READ_FAULT_FILE": str(path), "READ_FAULT_AFTER": "1000",
             "LOG": str(path)}
    for name, what in run_python(RAISED_BY_EACH, fault).items():
        assert what == ["OSError", errno.EIO, str(path)], name


# Refuses, one call after another, each of the first requests a call makes of the heap, small
# ones included (Python's objects come from malloc under PYTHONMALLOC=malloc), and prints how
# much the process grew over all of them. The fault is armed and disarmed through the C
# library's setenv, which the fault library watches; a fault the call did not reach fires on
# the disarming instead, which is then tried again.
REFUSED_OVER_AND_OVER = r"""
import ctypes, json, os
from imu_log_readers import _core
path = os.environ["LOG"].encode()
libc = ctypes.CDLL(None)
libc.setenv.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
libc.unsetenv.argtypes = [ctypes.c_char_p]
NTH = b"ALLOC_FAULT_NTH"
libc.setenv(b"ALLOC_FAULT_MIN_BYTES", b"1", 1)
calls = {
    "read": lambda: _core.read(path, "array_inertial_scan", 1, 0, 2**63 - 1, True, True, True),
    "survey": lambda: _core.survey(path, "array_inertial_scan", 1),
}
def resident_kib():
    with open("/proc/self/status") as status:
        return int(next(line for line in status if line.startswith("VmRSS")).split()[1])
numbers = [str(n).encode() for n in range(1, 300)]
grown = {}
for name, call in calls.items():
    call()
    before = resident_kib()
    refused = 0
    for n in numbers:
        try:
            libc.setenv(NTH, n, 1)
            call()
        except BaseException:
            refused += 1
        finally:
            while True:
                try:
                    libc.unsetenv(NTH)
                    break
                except BaseException:
                    pass
    grown[name] = [refused, resident_kib() - before]
print(json.dumps(grown))
"""


@pytest.mark.skipif(os.environ.get("IMU_LOG_READERS_SANITIZED") == "1",
                    reason="a sanitizer's runtime owns malloc; the fault library cannot stand in")
def test_refused_memory_while_the_result_is_built_leaks_nothing(tmp_path):
    library = os.environ.get("IMU_LOG_READERS_ALLOC_FAULT_LIB", "")
    if not library or not Path(library).exists():
        pytest.skip(f"no fault library at IMU_LOG_READERS_ALLOC_FAULT_LIB ({library!r}): "
                    "build the project first")
    # 50,000 runs of rejected candidates between frames: outputs of about 1 MB each, a list of
    # runs of 1.2 MB, so that a block left without an owner shows at once.
    path = tmp_path / "runs.bin"
    path.write_bytes((b"\xaa" + logs.make_frame(range(1, 20), 22)) * 50000)
    fault = {"LD_PRELOAD": library, "PYTHONMALLOC": "malloc", "LOG": str(path)}
    for name, (refused, grown_kib) in run_python(REFUSED_OVER_AND_OVER, fault).items():
        assert refused > 10, name
        assert grown_kib < 4096, f"{name}: {grown_kib} KiB more after {refused} refused calls"


@pytest.mark.skipif(os.environ.get("IMU_LOG_READERS_SANITIZED") == "1",
                    reason="a sanitizer's runtime reserves more address space than the limit")
def test_outputs_that_do_not_fit_raise_memory_error(tmp_path):
    # A sparse log whose outputs (about twice its size) cannot fit under the address-space
    # limit of the child: the allocation fails before any byte is read. The message names only
    # the ways out the function called has: a plain reader takes no raw=, record14_scan has no
    # raw records, a range takes no max_bytes.
    path = tmp_path / "huge.bin"
    size = 64 << 30
    with open(path, "wb") as f:
        f.truncate(size)
    code = r"""
import json, os, resource
resource.setrlimit(resource.RLIMIT_AS, (8 << 30, 8 << 30))
import numpy as np
import imu_log_readers as ilr
from imu_log_readers._index import LogIndex
path, size = os.environ["LOG"], int(os.environ["SIZE"])
# The whole log in one block, made by hand: building the index would read 64 GiB.
length = 58
whole = LogIndex({"reader": "array_inertial_scan", "imu_count": 4, "frame_length": length,
                  "bytes": size, "frames": size // length, "marks": 0,
                  "tail_bytes": size % length, "has_time_stamps": True,
                  "block_frames": size // length, "blocks": np.zeros((1, 5), np.int64)})
calls = [
    lambda: ilr.array_inertial_scan(path, 4),
    lambda: ilr.read(path, "record14_scan"),
    lambda: ilr.read(path, "array_inertial_scan", 4, offsets=True),
    lambda: ilr.read(path, "array_inertial_scan", 4, raw=False),
    lambda: ilr.read_many([path], "array_inertial_scan", 4, raw=True),
    lambda: ilr.read(path, "array_inertial_scan", 4, frames=(0, None), index=whole),
    lambda: ilr.read(path, "array_inertial_scan", 4, frames=(0, None), index=whole, raw=False),
]
outcome = []
for call in calls:
    try:
        call()
        outcome.append(None)
    except MemoryError as e:
        outcome.append(str(e))
print(json.dumps(outcome))
"""
    outcome = run_python(code, {"OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1",
                                "LOG": str(path), "SIZE": str(size)})
    parts = "; read it in parts with iter_parts or LogReader (max_bytes=)"
    no_raw = ", or leave the raw records out with raw=False"
    shorter = "; read a shorter range"
    expected = [parts, parts, parts + no_raw, parts, parts + no_raw, shorter + no_raw, shorter]
    for message, ways in zip(outcome, expected):
        assert message is not None
        assert message.startswith(f"out of memory while reading {path}: its outputs need ")
        assert re.fullmatch(r"out of memory while reading .*: its outputs need \d+ bytes" +
                            re.escape(ways), message), (ways, message)
    assert len(outcome) == len(expected)


MISSING = "/nonexistent/folder/log.bin"


@pytest.mark.parametrize("call, error", [
    (lambda: ilr.array_inertial_scan(MISSING, 4.0), TypeError),
    (lambda: ilr.array_inertial_scan(MISSING, True), TypeError),
    (lambda: ilr.array_inertial_scan(MISSING, np.bool_(True)), TypeError),
    (lambda: ilr.array_inertial_scan(MISSING, "4"), TypeError),
    (lambda: ilr.array_inertial_scan(MISSING, None), TypeError),
    (lambda: ilr.array_inertial_scan(MISSING, -1), ValueError),
    (lambda: ilr.array_thermal_scan(MISSING, 256), ValueError),
    (lambda: ilr.array_thermal_scan(MISSING, np.int64(2**40)), ValueError),
    (lambda: ilr.single_float_scan(MISSING, 1), TypeError),
    (lambda: ilr.array_inertial_scan(3, 4), TypeError),
    (lambda: ilr.record14_scan(MISSING + "\0.bin"), ValueError),
    (lambda: ilr.read(MISSING, "array_inertial_scan"), TypeError),
    (lambda: ilr.read(MISSING, "record14_scan", 0), TypeError),
    (lambda: ilr.read(MISSING, "record15_scan"), ValueError),
    (lambda: ilr.read(MISSING, 3), TypeError),
    (lambda: ilr.read(MISSING, "record14_scan", start=-1), ValueError),
    (lambda: ilr.read(MISSING, "record14_scan", start=1.0), TypeError),
    (lambda: ilr.read(MISSING, "record14_scan", start=2**63), ValueError),
    (lambda: ilr.read(MISSING, "record14_scan", max_frames=0), ValueError),
    (lambda: ilr.read(MISSING, "record14_scan", max_frames=2.5), TypeError),
    (lambda: ilr.read(MISSING, "record14_scan", raw=1), TypeError),
    (lambda: ilr.read(MISSING, "record14_scan", headers="yes"), TypeError),
    (lambda: ilr.read(MISSING, "record14_scan", 1, 2), TypeError),
    (lambda: ilr.iter_parts(MISSING, "record14_scan", max_bytes=0), ValueError),
    (lambda: ilr.iter_parts(MISSING, "record14_scan", max_bytes=1.5), TypeError),
    (lambda: ilr.read(MISSING, "record14_scan", time_stamps=(1, 2)), ValueError),
    (lambda: ilr.read(MISSING, "array_inertial_scan", 1, frames=(1, 2), time_stamps=(1, 2)),
     ValueError),
    (lambda: ilr.read(MISSING, "array_inertial_scan", 1, frames=(-1, 2)), ValueError),
    (lambda: ilr.read(MISSING, "array_inertial_scan", 1, frames=(1.5, 2)), TypeError),
    (lambda: ilr.read(MISSING, "array_inertial_scan", 1, frames=3), TypeError),
    (lambda: ilr.read(MISSING, "array_inertial_scan", 1, frames=(1, 2), start=4), ValueError),
    (lambda: ilr.read(MISSING, "array_inertial_scan", 1, time_stamps=(float("nan"), 2)),
     ValueError),
    # An index with a bare start gives the log's count there: it must be one.
    (lambda: ilr.read(MISSING, "array_inertial_scan", 1, index=3), TypeError),
    (lambda: ilr.read(MISSING, "array_inertial_scan", 1, clock=3), TypeError),
    (lambda: ilr.read(MISSING, "array_inertial_scan", 1, start=9, clock=_core.clock_at_start(),
                      index=3), ValueError),
    (lambda: ilr.read(MISSING, "array_inertial_scan", 1, frames=(0, 1),
                      clock=_core.clock_at_start()), ValueError),
    (lambda: ilr.iter_parts(MISSING, "record14_scan", clock=(0, 0)), TypeError),
    (lambda: ilr.info(MISSING, "record14_scan", tick_hz=0), ValueError),
    (lambda: ilr.info(MISSING, "record14_scan", tick_hz="1000"), TypeError),
    (lambda: ilr.summary(MISSING, "record14_scan", tick_hz=float("nan")), ValueError),
    (lambda: ilr.summary(MISSING, "record14_scan", tick_hz=True), TypeError),
    (lambda: ilr.read(MISSING, "array_inertial_scan", 1, frames=(0, 1), index=3), TypeError),
    (lambda: ilr.summary(MISSING, "array_inertial_scan", 1, frames=(1, 2), time_stamps=(1, 2)),
     ValueError),
    (lambda: ilr.index(MISSING, "array_inertial_scan", 1, block_frames=0), ValueError),
    (lambda: ilr.iter_parts(MISSING, "record14_scan", max_frames=0), ValueError),
    (lambda: ilr.info(MISSING, "array_thermal_scan", 300), ValueError),
    (lambda: ilr.info(MISSING, "single_float_scan", 1), TypeError),
    (lambda: ilr.LogReader(MISSING, "array_inertial_scan", max_frames=10), TypeError),
    (lambda: ilr.read_many([MISSING], "record14_scan", threads=0), ValueError),
    (lambda: ilr.read_many([MISSING, 7], "record14_scan"), TypeError),
    (lambda: ilr.read_many(MISSING, "record14_scan"), TypeError),
    (lambda: ilr.unwrap_time_stamps([1.5, 2.5]), TypeError),
    (lambda: ilr.unwrap_time_stamps([[1, 2]]), ValueError),
    (lambda: ilr.unwrap_time_stamps([-1, 2]), ValueError),
    (lambda: ilr.unwrap_time_stamps([2**32]), ValueError),
])
def test_wrong_arguments_raise_before_the_log_is_opened(call, error):
    # The log does not exist: the argument error must come first.
    with pytest.raises(error):
        call()


@pytest.mark.parametrize("count", [4, np.uint8(4), np.int64(4), np.uint64(4)])
def test_any_integer_is_an_imu_count(count, sample_log):
    assert ilr.array_inertial_scan(sample_log, count).frames == 30


class PathLike:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("name", ["plain.bin", "with spaces.bin", "ünïcødé λog.bin"])
@pytest.mark.parametrize("kind", [str, os.fsencode, Path, PathLike])
def test_every_kind_of_path_reads_the_same(kind, name, sample_log):
    path = sample_log.with_name(name)
    path.write_bytes(sample_log.read_bytes())
    expected = ilr.array_inertial_scan(str(sample_log), 4)
    given = kind(str(path))
    for result in (ilr.array_inertial_scan(given, 4), ilr.read(given, "array_inertial_scan", 4),
                   ilr.read_many([given], "array_inertial_scan", 4)[0]):
        assert [a.tobytes() for a in result] == [a.tobytes() for a in expected]
    assert ilr.info(given, "array_inertial_scan", 4).frames == 30
    assert ilr.guess(given)[0][:3] == ("array_inertial_scan", 4, 58)
    # The file name as Python's own open() reports it.
    missing = kind(str(path) + ".missing")
    with pytest.raises(FileNotFoundError) as raised:
        ilr.record14_scan(missing)
    assert raised.value.filename == os.fspath(missing)


# Every call that takes a thread count, on a log (with its thread count t).
THREADED = {
    "array_inertial_scan": lambda p, t: ilr.array_inertial_scan(p, 4, threads=t),
    "read": lambda p, t: ilr.read(p, "array_inertial_scan", 4, max_frames=20, threads=t),
    "read frames": lambda p, t: ilr.read(p, "array_inertial_scan", 4, frames=(3, 17),
                                         threads=t),
    "iter_parts": lambda p, t: list(ilr.iter_parts(p, "array_inertial_scan", 4, max_frames=7,
                                                   threads=t)),
    "info": lambda p, t: ilr.info(p, "array_inertial_scan", 4, threads=t),
    "index": lambda p, t: ilr.index(p, "array_inertial_scan", 4, threads=t),
    "summary": lambda p, t: ilr.summary(p, "array_inertial_scan", 4, threads=t),
    "read_many": lambda p, t: ilr.read_many([p, p], "array_inertial_scan", 4, threads=t),
    "map_logs": lambda p, t: ilr.map_logs(len, [p], "array_inertial_scan", 4, threads=t),
    "plan_parts": lambda p, t: ilr.plan_parts(p, "array_inertial_scan", 4, threads=t),
}


def outcome(value):
    """What a call gave, as comparable values: arrays' bytes, objects' public fields."""
    if isinstance(value, (list, tuple)):
        return [outcome(v) for v in value]
    if isinstance(value, np.ndarray):
        return (value.dtype.str, value.shape, value.tobytes())
    if hasattr(value, "__dict__"):
        return {k: outcome(v) for k, v in vars(value).items() if not k.startswith("_")}
    if hasattr(value, "__iter__") and not isinstance(value, (str, bytes)):
        return [outcome(v) for v in value]
    if isinstance(value, (int, float, str, bytes, np.generic, type(None))):
        return value
    return repr(value)  # an object of slots, whose repr gives its fields


@pytest.mark.parametrize("call", THREADED, ids=str)
@pytest.mark.parametrize("threads, error", [
    (0, ValueError), (-1, ValueError), (-2**70, ValueError), (1.5, TypeError), (2.0, TypeError),
    ("4", TypeError), (True, TypeError), (np.bool_(True), TypeError),
])
def test_a_wrong_thread_count_is_refused_naming_threads(call, threads, error):
    with pytest.raises(error, match=r"^threads must be "):
        THREADED[call](MISSING, threads)


@pytest.mark.parametrize("call", THREADED, ids=str)
def test_any_thread_count_however_large_reads_what_one_thread_reads(call, sample_log):
    one = outcome(THREADED[call](sample_log, 1))
    for threads in (10**6, np.int64(2**40), 2**100):
        with pytest.warns(RuntimeWarning, match=r"threads: more than a read takes here"):
            assert outcome(THREADED[call](sample_log, threads)) == one, threads


def package_warnings():
    """The warning categories the package makes public."""
    return [thing for thing in vars(ilr).values()
            if isinstance(thing, type) and issubclass(thing, Warning)]


def test_the_package_has_warnings_of_its_own():
    assert {ilr.ImplausibleLayoutWarning, ilr.GuessedLayoutWarning} <= set(package_warnings())


@pytest.mark.parametrize("category", package_warnings(), ids=lambda c: c.__name__)
def test_each_of_the_packages_warnings_shows_as_one_line(category):
    # Pointing at a line with source, which Python's own format shows on a second line.
    shown = warnings.formatwarning("a message", category, __file__, 1)
    assert shown == f"{__file__}:1: {category.__name__}: a message\n"
    assert warnings.formatwarning("two\nlines", category, __file__, 1).count("\n") == 1
    # Other warnings keep the format they had.
    assert warnings.formatwarning("a message", UserWarning, __file__, 1).count("\n") == 2


WARNED = r"""
import sys
import warnings
import imu_log_readers as ilr
path, out = sys.argv[1:]
ilr.info(path, "array_inertial_scan", 1)
ilr.export(path, out)
warnings.warn("not the package's")
"""


def test_warnings_of_the_api_show_on_one_line_each_pointing_at_the_caller(sample_log, tmp_path):
    # As a script run by a user shows them: the interpreter's own showwarning, default filters.
    script = tmp_path / "warned.py"
    script.write_text(WARNED)
    done = subprocess.run([sys.executable, str(script), str(sample_log), str(tmp_path / "o.npz")],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = done.stderr.splitlines()
    assert lines[0].startswith(f"{script}:6: ImplausibleLayoutWarning: only "), lines
    assert lines[1].startswith(f"{script}:7: GuessedLayoutWarning: reading "), lines
    assert lines[2:] == [f"{script}:8: UserWarning: not the package's",
                         "  warnings.warn(\"not the package's\")"]
