"""Reading on threads: the scans run without the GIL, and read_many returns what reads one
after the other return, in the order given."""

import concurrent.futures
import os
import threading

import numpy as np
import pytest

import imu_log_readers as ilr
from imu_log_readers import _core
from conftest import LOG_CASES


def same(a, b):
    return a.names == b.names and a.marks == b.marks and all(
        x.dtype == y.dtype and x.shape == y.shape and x.tobytes() == y.tobytes()
        for x, y in zip(a, b))


@pytest.mark.parametrize("threads", [None, 1, 3, 8])
def test_read_many_equals_reads_one_after_the_other(threads, case_logs):
    for reader, count in [("array_inertial_scan", 4), ("single_float_scan", None)]:
        paths = [case_logs[c] for c in LOG_CASES if c[:2] == (reader, count)] * 4
        results = ilr.read_many(paths, reader, count, threads=threads)
        assert len(results) == len(paths)
        for path, result in zip(paths, results):
            alone = ilr.read(path, reader, count)
            assert same(result, ilr.Result(alone.names, list(alone), alone.marks)), path


def test_read_many_raises_the_error_of_the_first_failing_log(case_logs, tmp_path):
    good = case_logs[("record14_scan", None, "damaged")]
    missing = str(tmp_path / "missing.bin")
    with pytest.raises(FileNotFoundError) as raised:
        ilr.read_many([good, missing, str(tmp_path)], "record14_scan", threads=2)
    assert raised.value.filename == missing


def test_a_read_waiting_in_the_kernel_lets_python_threads_run(tmp_path):
    # Opening a named pipe waits for a writer, inside the core. This thread can only see the
    # reader waiting there, and then be the writer, if the reader let go of the GIL.
    pipe = tmp_path / "pipe"
    os.mkfifo(pipe)
    outcome = {}

    def read_pipe():
        try:
            outcome["result"] = ilr.record14_scan(pipe)
        except BaseException as error:  # reported below, on the test's thread
            outcome["error"] = error

    reader = threading.Thread(target=read_pipe, daemon=True)
    reader.start()
    wchan = f"/proc/self/task/{reader.native_id}/wchan"
    waiting = False
    for _ in range(60000):
        try:
            waiting = open(wchan).read().strip() == "wait_for_partner"
        except OSError:
            break
        if waiting or not reader.is_alive():
            break
        threading.Event().wait(0.001)
    if not waiting:
        with open(pipe, "wb"):
            pass
        reader.join(60)
        pytest.skip("this kernel does not show where a thread waits")
    with open(pipe, "wb"):
        pass
    reader.join(60)
    assert not reader.is_alive()
    assert "error" not in outcome
    # A pipe's size reads as 0: nothing is read from it.
    assert outcome["result"].frames == 0 and outcome["result"].marks == 0


def test_threads_reading_the_same_logs_at_once_agree(case_logs):
    paths = list(case_logs.items())
    expected = {case: ilr.read(path, case[0], case[1]) for case, path in paths}
    failures = []

    def read_all():
        for case, path in paths:
            part = ilr.read(path, case[0], case[1])
            if [a.tobytes() for a in part] != [a.tobytes() for a in expected[case]]:
                failures.append(case)

    threads = [threading.Thread(target=read_all) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="no affinity masks here")
def test_read_many_sizes_its_pool_from_the_cpus_this_process_may_use(case_logs, monkeypatch):
    # Pinned to one CPU, the process may use one, however many the machine has.
    sizes = []
    real_pool = concurrent.futures.ThreadPoolExecutor

    def recording_pool(max_workers=None, **kwargs):
        sizes.append(max_workers)
        return real_pool(max_workers=max_workers, **kwargs)

    monkeypatch.setattr(concurrent.futures, "ThreadPoolExecutor", recording_pool)
    (reader, count, _), path = next(iter(case_logs.items()))
    allowed = os.sched_getaffinity(0)
    try:
        os.sched_setaffinity(0, {min(allowed)})
        assert _core.usable_cpu_count() == 1
        ilr.read_many([path] * 4, reader, count)
    finally:
        os.sched_setaffinity(0, allowed)
    assert sizes == [1]
    assert 1 <= _core.usable_cpu_count() <= len(allowed)
