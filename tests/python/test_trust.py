"""What a caller hands in is never trusted: an edited or foreign index is refused, odd numbers
are refused naming their argument, and Ctrl-C stops a threaded call at once, leaving no thread
behind."""

import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

import imu_log_readers as ilr
import logs

READER = ("array_inertial_scan", 1)


@pytest.fixture(scope="module")
def stamped(tmp_path_factory):
    """A small log whose stamps wrap, its index of short blocks and its whole read."""
    path = tmp_path_factory.mktemp("trust") / "stamped.bin"
    length = logs.frame_length(*READER)
    path.write_bytes(logs.wrapping_log(np.random.default_rng(24), length, 400))
    index = ilr.index(path, *READER, block_frames=16)
    whole = ilr.read(path, *READER)
    return path, index, whole


def edited(index, **changes):
    fields = index.fields()
    fields.update(changes)
    return ilr.LogIndex(fields)


def middle(index):
    return index.blocks[len(index.blocks) // 2]


# Each edit of an index's fields that an index of the log could have, and that would change an
# answer: every one is refused.
EDITS = {
    "one frame fewer": lambda i: edited(i, frames=i.frames - 1),
    "a hundred frames fewer": lambda i: edited(
        i, frames=i.frames - 100, blocks=i.blocks[i.blocks[:, 0] < i.frames - 100]),
    "a block's bounds narrowed": lambda i: edited(i, blocks=np.where(
        (np.arange(len(i.blocks)) == len(i.blocks) // 2)[:, None] & (np.arange(5) >= 3),
        i.blocks[:, 2:3], i.blocks)),
    "a block's stamps shifted by 2**32": lambda i: edited(i, blocks=i.blocks + np.where(
        (np.arange(len(i.blocks)) == len(i.blocks) // 2)[:, None] & (np.arange(5) >= 2),
        2**32, 0)),
    "more marks": lambda i: edited(i, marks=i.marks + 1),
    "another checksum": lambda i: edited(i, checksum="0123456789abcdef"),
    "no checksum": lambda i: ilr.LogIndex(
        {k: v for k, v in i.fields().items() if k != "checksum"}),
}

# Each call through an index: `i` gives the numbers (a block's stamps and offset), `given` is
# the index handed in (a LogIndex or a saved one's path).
CALLS = {
    "all frames": lambda p, i, given: ilr.read(p, *READER, frames=(0, None), index=given),
    "stamps inside a block": lambda p, i, given: ilr.read(
        p, *READER, time_stamps=(int(middle(i)[3]), int(middle(i)[4])), index=given),
    "summary of all frames": lambda p, i, given: ilr.summary(
        p, *READER, frames=(0, None), index=given),
    "summary of stamps": lambda p, i, given: ilr.summary(
        p, *READER, time_stamps=(int(middle(i)[3]), int(middle(i)[4])), index=given),
    "a part from a block's start": lambda p, i, given: ilr.read(
        p, *READER, start=int(middle(i)[1]), max_frames=3, index=given),
}


@pytest.mark.parametrize("call", CALLS, ids=str)
def test_an_unedited_index_answers_as_the_whole_read(stamped, call):
    path, index, whole = stamped
    got = CALLS[call](path, index, index)
    if isinstance(got, ilr.Part):
        ticks = whole.unwrapped_time_stamps
        if call == "stamps inside a block":
            low, high = middle(index)[3:5]
            rows = (ticks >= low) & (ticks <= high)
        elif call == "all frames":
            rows = slice(None)
        else:
            first = int(middle(index)[0])
            rows = slice(first, first + 3)
            assert got.first_frame == first
        assert np.array_equal(got.inertial, whole.inertial[rows])


@pytest.mark.parametrize("call", CALLS, ids=str)
@pytest.mark.parametrize("edit", EDITS, ids=str)
def test_an_edited_index_is_refused(stamped, edit, call):
    path, index, _ = stamped
    bad = EDITS[edit](index)
    with pytest.raises(ValueError, match="checksum does not hold"):
        CALLS[call](path, index, bad)


def test_an_edited_index_file_and_another_logs_index_are_refused(stamped, tmp_path):
    path, index, _ = stamped
    saved = tmp_path / "saved.idx"
    index.save(saved)
    assert ilr.read(path, *READER, frames=(0, None), index=saved).frames == index.frames
    # The frame count in the file, one lower.
    data = bytearray(saved.read_bytes())
    at = 12 + 32 + 3 * 8
    data[at:at + 8] = (index.frames - 1).to_bytes(8, "little", signed=True)
    saved.write_bytes(bytes(data))
    for call in CALLS.values():
        with pytest.raises(ValueError, match="checksum does not hold"):
            call(path, index, str(saved))
    # The same size and first bytes, a byte of its last frame changed.
    other = tmp_path / "other.bin"
    data = bytearray(path.read_bytes())
    data[-10] ^= 0x5A
    other.write_bytes(bytes(data))
    with pytest.raises(ValueError, match="checksum does not hold"):
        ilr.read(other, *READER, frames=(0, None), index=index)


@pytest.mark.parametrize("field, value, error, words", [
    ("frames", 2**70, OverflowError, "frames"),
    ("frames", -2**70, OverflowError, "frames"),
    ("frame_length", 2.5, ValueError, "frame_length must be a whole number"),
    ("frames", float("nan"), ValueError, "frames must be a whole number"),
    ("bytes", "7", ValueError, "bytes must be a whole number"),
    ("marks", True, ValueError, "marks must be a whole number"),
    ("imu_count", 2**64, OverflowError, "imu_count"),
    ("frames", -1, ValueError, "do not hold together"),
    ("has_time_stamps", 1, ValueError, "has_time_stamps does not fit"),
    ("blocks", "blocks as floats", ValueError, "blocks must be an int64 array"),
    ("blocks", "blocks as uint64", ValueError, "blocks must be an int64 array"),
    ("checksum", 5, ValueError, "checksum does not fit"),
])
def test_odd_numbers_in_an_index_are_refused_naming_the_field(stamped, field, value, error,
                                                              words):
    _, index, _ = stamped
    if value == "blocks as floats":
        value = index.blocks + 0.5
    elif value == "blocks as uint64":
        value = index.blocks.astype(np.uint64)
    with pytest.raises(error, match=words):
        edited(index, **{field: value})


@pytest.mark.parametrize("call, argument", [
    (lambda p: ilr.read(p, *READER, frames=(2**63, None)), None),
    (lambda p: ilr.read(p, *READER, frames=(0, 2**80)), None),
    (lambda p: ilr.read(p, *READER, frames=(-1, None)), "frames start"),
    (lambda p: ilr.read(p, *READER, frames=(2.5, None)), "frames start"),
    (lambda p: ilr.read(p, *READER, start=2**63), "start"),
    (lambda p: ilr.read(p, *READER, max_frames=0), "max_frames"),
    (lambda p: ilr.read(p, *READER, threads=0), "threads"),
    (lambda p: ilr.read(p, "array_inertial_scan", 2**70), "imu_count"),
    (lambda p: ilr.index(p, *READER, block_frames=2**70), "block_frames"),
    (lambda p: ilr.index(p, *READER, block_frames=0), "block_frames"),
    (lambda p: ilr.plan_parts(p, *READER, part_bytes=2**70), None),
    (lambda p: ilr.plan_parts(p, *READER, part_bytes=0), "part_bytes"),
    (lambda p: list(ilr.iter_parts(p, *READER, max_bytes=2**70)), None),
    (lambda p: list(ilr.iter_parts(p, *READER, max_bytes=0)), "max_bytes"),
    (lambda p: ilr.read(p, *READER, stop=2**70), None),
    (lambda p: ilr.read(p, *READER, time_stamps=(-2**70, 2**70)), None),
    (lambda p: ilr.export(p, str(p) + ".csv", *READER, part_frames=2**70), None),
    (lambda p: ilr.export(p, str(p) + ".csv", *READER, part_frames=0), "part_frames"),
])
def test_integer_arguments_past_int64_are_clamped_or_refused_naming_them(stamped, call,
                                                                        argument):
    # None: a limit that large limits nothing, and the call answers as without it.
    path, _, _ = stamped
    if argument is None:
        call(path)
        return
    with pytest.raises((ValueError, TypeError), match=f"^{argument} must be"):
        call(path)


# Reads the log LOG on 4 threads with CALL, each of its reads slowed by the fault library so
# that the call lasts far longer than the test; prints "ready" when the call starts, then, as
# JSON, what it raised, how long after the start, and the threads before and after.
INTERRUPTED = r"""
import json, os, sys, threading, time
import imu_log_readers as ilr
path = os.environ["LOG"]
reader = ("array_inertial_scan", 1)
calls = {
    "read": lambda: ilr.read(path, *reader, threads=4),
    "iter_parts": lambda: list(ilr.iter_parts(path, *reader, max_frames=10**9, threads=4)),
    "summary": lambda: ilr.summary(path, *reader, threads=4),
    "index": lambda: ilr.index(path, *reader, threads=4),
}
def os_threads():
    return len(os.listdir("/proc/self/task"))
before = (threading.active_count(), os_threads())
print("ready", flush=True)
began = time.monotonic()
try:
    calls[sys.argv[1]]()
    raised = None
except BaseException as e:
    raised = type(e).__name__
took = time.monotonic() - began
print(json.dumps({"raised": raised, "took": took, "before": before,
                  "after": (threading.active_count(), os_threads())}))
"""


@pytest.fixture(scope="module")
def slow_log(tmp_path_factory):
    """A 16 MB log each of whose reads waits half a second (the fault library's delay), and how long
    a summary of it on 4 threads takes: its chunks are of the smallest size, 1 MB, so that a
    chunk's scan is about one read, and a call four chunks a thread, seconds long."""
    library = os.environ.get("IMU_LOG_READERS_FAULT_LIB", "")
    if not library or not Path(library).exists():
        pytest.skip(f"no fault library at IMU_LOG_READERS_FAULT_LIB ({library!r}): "
                    "build the project first")
    if not Path("/proc/self/task").is_dir():
        pytest.skip("no /proc/self/task to count the process's threads")
    path = tmp_path_factory.mktemp("slow") / "slow.bin"
    length = logs.frame_length(*READER)
    path.write_bytes(logs.clean_log_fast(np.random.default_rng(3), length,
                                         16 * 2**20 // length))
    preload = ":".join(p for p in (os.environ.get("LD_PRELOAD", ""), library) if p)
    env = {"LD_PRELOAD": preload, "READ_FAULT_FILE": str(path),
           "READ_DELAY_MICROSECONDS": "500000", "LOG": str(path)}
    whole = subprocess.run([sys.executable, "-c", INTERRUPTED, "summary"], capture_output=True,
                           text=True, env={**os.environ, **env}, timeout=120)
    assert whole.returncode == 0, whole.stderr
    uninterrupted = json.loads(whole.stdout.splitlines()[-1])
    assert uninterrupted["raised"] is None, uninterrupted
    return env, uninterrupted["took"]


@pytest.mark.parametrize("call", ["read", "iter_parts", "summary", "index"])
def test_ctrl_c_stops_a_threaded_call_at_once_leaving_no_thread(slow_log, call):
    env, summary_takes = slow_log
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, call], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env={**os.environ, **env})
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(0.5)  # into the call
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
        answered = time.monotonic() - sent
    finally:
        child.kill()
    # Raised inside the call (had the call ended first, the signal would have ended the child
    # with KeyboardInterrupt outside it, and no line).
    assert child.returncode == 0, err
    got = json.loads(out.splitlines()[-1])
    assert got["raised"] == "KeyboardInterrupt", got
    # Within about a chunk's read of the signal, while the call (each no shorter than the
    # summary) would have gone on for seconds.
    assert summary_takes > 2.0, f"the slowed summary took only {summary_takes} s"
    assert answered < summary_takes / 2, (answered, summary_takes, got)
    assert got["after"] == got["before"], got
