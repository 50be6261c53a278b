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
import logs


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


def test_a_read_in_the_core_lets_python_threads_run(tmp_path):
    # A thread that counts while the calling thread reads: it only gets to count during the
    # read if the read let go of the GIL. One that held it would leave the count where it
    # stood when the read began (a switch interval's worth of counting at most).
    path = tmp_path / "log.bin"
    length = logs.frame_length("record14_scan", None)
    path.write_bytes(b"".join(logs.random_frames(np.random.default_rng(3), 2000, length)) * 100)
    counted = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counted[0] += 1

    counter = threading.Thread(target=count, daemon=True)
    counter.start()
    try:
        during = []
        for _ in range(5):
            before = counted[0]
            result = ilr.record14_scan(path)
            during.append(counted[0] - before)
    finally:
        stop.set()
        counter.join(60)
    assert result.frames > 0
    assert max(during) > 10000, during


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


def test_read_many_without_raw_records_is_the_reads_without_them(case_logs):
    paths = [case_logs[c] for c in LOG_CASES if c[:2] == ("array_thermal_scan", 6)]
    results = ilr.read_many(paths, "array_thermal_scan", 6, threads=2, raw=False)
    for path, result in zip(paths, results):
        alone = ilr.read(path, "array_thermal_scan", 6, raw=False)
        assert result.names == ("temperatures", "time_stamps")
        assert not hasattr(result, "raw")
        assert same(result, ilr.Result(alone.names, list(alone), alone.marks)), path


def test_map_logs_keeps_what_fn_returns_and_holds_one_log_per_thread(case_logs):
    import weakref

    paths = [case_logs[c] for c in LOG_CASES if c[:2] == ("array_inertial_scan", 4)] * 5
    lock = threading.Lock()
    live = {"now": 0, "most": 0}

    def let_go():
        with lock:
            live["now"] -= 1

    def fn(result):
        with lock:
            live["now"] += 1
            live["most"] = max(live["most"], live["now"])
        weakref.finalize(result, let_go)
        return result.names, result.marks, result.inertial.sum(dtype=np.int64)

    kept = ilr.map_logs(fn, paths, "array_inertial_scan", 4, threads=2)
    # Raw records only when asked: by default the results never hold them.
    assert [k[0] for k in kept] == [("inertial", "time_stamps")] * len(paths)
    for path, (_, marks, total) in zip(paths, kept):
        whole = ilr.array_inertial_scan(path, 4)
        assert (marks, total) == (whole.marks, whole.inertial.sum(dtype=np.int64))
    assert 1 <= live["most"] <= 2
    assert live["now"] == 0  # no result outlives its call
    with_raw = ilr.map_logs(lambda r: r.raw.shape, paths[:2], "array_inertial_scan", 4, raw=True)
    assert with_raw == [ilr.array_inertial_scan(p, 4).raw.shape for p in paths[:2]]


def test_map_logs_raises_the_first_failure_in_the_order_given(case_logs, tmp_path):
    good = case_logs[("record14_scan", None, "damaged")]

    def fn(result):
        if result.frames == 0:
            raise RuntimeError("an empty log")
        return result.frames

    empty = tmp_path / "empty.bin"
    empty.write_bytes(b"")
    missing = tmp_path / "missing.bin"
    with pytest.raises(RuntimeError, match="an empty log"):
        ilr.map_logs(fn, [good, empty, missing], "record14_scan", threads=3)
    with pytest.raises(FileNotFoundError):
        ilr.map_logs(fn, [good, missing, empty], "record14_scan", threads=3)


@pytest.mark.parametrize("call, error, message", [
    (lambda p: ilr.map_logs(None, [p], "record14_scan"), TypeError, "fn must be callable"),
    (lambda p: ilr.map_logs(len, p, "record14_scan"), TypeError, "not one path"),
    (lambda p: ilr.map_logs(len, [p], "record14_scan", threads=0), ValueError, "1 or more"),
    (lambda p: ilr.read_many([p], "record14_scan", raw="no"), TypeError, "raw"),
])
def test_wrong_map_logs_arguments_raise(call, error, message, case_logs):
    with pytest.raises(error, match=message):
        call(case_logs[("record14_scan", None, "damaged")])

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
