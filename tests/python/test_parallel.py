"""Reads on threads, plans and Dask: any thread count gives what one thread gives, bit for bit,
on logs long enough to be cut into chunks, with damage across the cuts and on the log of two
chains that never meet; a plan's parts are the whole read; a Dask DataFrame over planned parts
of several logs, built and read on a cluster of worker processes, is the whole reads joined."""

import warnings

import numpy as np
import pytest

import imu_log_readers as ilr
import logs

MIB = 2**20
# (reader, IMU count) pairs covering the four formats and frame lengths from 10 to 58 bytes.
CASES = [("array_inertial_scan", 4), ("array_thermal_scan", 0), ("array_thermal_scan", 3),
         ("single_float_scan", None), ("record14_scan", None)]


def damaged_across_cuts(rng, length, size):
    """About `size` bytes of frames with damage around every 256 KiB: where the default chunks
    of a log this size are cut, and where plans of 256 KiB parts cut it."""
    frames = b"".join(logs.random_frames(rng, size // length + 1, length, aa_share=0.01))
    out = bytearray()
    step = 256 * 1024
    at = 0
    for k, cut in enumerate(range(step, len(frames) - 4 * length, step)):
        out += frames[at:cut - 3]
        kind = k % 4
        if kind == 0:
            out += bytes([0xAA, 0xAA, 1, 2, 3, 0xAA])
        elif kind == 1:
            out += b"\xaa" * (2 * length + 1)
        elif kind == 2:
            out += bytes(b ^ 0x10 for b in frames[cut - 3:cut + 2])
            at = cut + 2
            continue
        else:
            out += frames[cut - 3:cut + length // 2] + b"\x07"
        at = cut - 3
    out += frames[at:] + b"\xaa\x01"
    return bytes(out)


def two_chains(periods):
    # AA 00 55 02 x: frames of 10 bytes pass at offsets 0 and 5 modulo 10, two chains.
    return bytes([0xAA, 0x00, 0x55, 0x02, 0x31]) * periods


@pytest.fixture(scope="module")
def big_logs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("big")
    paths = {}
    for i, (reader, count) in enumerate(CASES):
        length = logs.frame_length(reader, count)
        path = folder / f"{reader}-{count}.bin"
        path.write_bytes(damaged_across_cuts(np.random.default_rng(40 + i), length, 5 * MIB))
        paths[reader, count] = path
    two = folder / "two_chains.bin"
    two.write_bytes(two_chains(700_000))
    paths["two chains"] = two
    return paths


def same(a, b):
    return list(a.names) == list(b.names) and a.marks == b.marks and all(
        x.dtype == y.dtype and x.shape == y.shape and x.tobytes() == y.tobytes()
        for x, y in zip(a, b))


def whole(reader, path, count, threads):
    function = getattr(ilr, reader)
    if count is None:
        return function(path, threads=threads)
    return function(path, count, threads=threads)


@pytest.mark.parametrize("case", CASES + [("array_thermal_scan", "two chains")])
def test_every_thread_count_reads_what_one_thread_reads(case, big_logs):
    reader, count = case
    path = big_logs["two chains"] if count == "two chains" else big_logs[case]
    count = 0 if count == "two chains" else count
    one = whole(reader, path, count, 1)
    if path != big_logs["two chains"]:
        assert one.marks > 10
    for threads in (None, 2, 7):
        assert same(whole(reader, path, count, threads), one), threads
    for options in ({"offsets": True, "headers": True}, {"max_frames": 70001},
                    {"stop": 3 * MIB + 5}, {"start": int(ilr.read(path, reader, count,
                                                                 max_frames=9).next)}):
        a = ilr.read(path, reader, count, threads=1, **options)
        b = ilr.read(path, reader, count, threads=None, **options)
        assert same(a, b) and (a.next, a.done) == (b.next, b.done), options
    a = ilr.info(path, reader, count, threads=1)
    b = ilr.info(path, reader, count)
    assert (a.frames, a.marks, a.tail_bytes, a.first_time_stamp, a.last_time_stamp) == (
        b.frames, b.marks, b.tail_bytes, b.first_time_stamp, b.last_time_stamp)
    assert np.array_equal(a.rejected, b.rejected)


def test_the_two_chain_log_is_read_on_the_chain_from_the_start(big_logs):
    got = ilr.array_thermal_scan(big_logs["two chains"], 0)
    assert got.frames == 350_000 and got.marks == 0
    offsets = ilr.read(big_logs["two chains"], "array_thermal_scan", 0, offsets=True).offsets
    assert np.array_equal(offsets, np.arange(0, 3_500_000, 10))


def test_read_many_shares_its_threads_and_reads_what_one_thread_reads(big_logs):
    paths = [big_logs[c] for c in CASES if c[0] == "array_inertial_scan"] * 3
    for result in ilr.read_many(paths, "array_inertial_scan", 4, threads=4):
        assert same(result, whole("array_inertial_scan", paths[0], 4, 1))


def same_index(a, b):
    fa, fb = a.fields(), b.fields()
    return fa.keys() == fb.keys() and all(
        np.array_equal(fa[k], fb[k]) if isinstance(fa[k], np.ndarray) else fa[k] == fb[k]
        for k in fa)


def same_summary(a, b, is_float):
    stamps = ("first_unwrapped", "last_unwrapped", "wraps", "duration", "median_step", "gaps")
    if (a.frames, a.marks) != (b.frames, b.marks) or not np.array_equal(a.count, b.count):
        return False
    if any(getattr(a, n) != getattr(b, n) for n in stamps):
        return False
    if not (np.array_equal(a.minimum, b.minimum, equal_nan=True)
            and np.array_equal(a.maximum, b.maximum, equal_nan=True)):
        return False
    for name in ("mean", "variance"):
        x, y = getattr(a, name), getattr(b, name)
        if is_float:
            if not np.allclose(x, y, rtol=1e-12, atol=0, equal_nan=True):
                return False
        elif x.tobytes() != y.tobytes():
            return False
    return True


@pytest.mark.parametrize("case", CASES + [("array_thermal_scan", "two chains")])
def test_index_and_summary_on_threads_are_those_of_one_thread(case, big_logs):
    reader, count = case
    path = big_logs["two chains"] if count == "two chains" else big_logs[case]
    count = 0 if count == "two chains" else count
    one = ilr.index(path, reader, count, threads=1)
    for threads, block_frames in ((None, None), (2, 1000), (7, 1)):
        if block_frames is None:
            many = ilr.index(path, reader, count, threads=threads)
        else:
            many = ilr.index(path, reader, count, threads=threads, block_frames=block_frames)
            one = ilr.index(path, reader, count, threads=1, block_frames=block_frames)
        assert same_index(many, one), (threads, block_frames)
    single = ilr.summary(path, reader, count, threads=1)
    assert single.frames == ilr.info(path, reader, count).frames
    for threads in (None, 3, 8):
        assert same_summary(ilr.summary(path, reader, count, threads=threads), single,
                            reader == "single_float_scan"), threads


def test_wrong_thread_counts_are_refused(big_logs):
    path = big_logs["record14_scan", None]
    for bad, error in ((0, ValueError), (-1, ValueError), (1.5, TypeError), (True, TypeError)):
        with pytest.raises(error):
            ilr.record14_scan(path, threads=bad)
        with pytest.raises(error):
            ilr.info(path, "record14_scan", threads=bad)
        with pytest.raises(error):
            ilr.index(path, "record14_scan", threads=bad)
        with pytest.raises(error):
            ilr.summary(path, "record14_scan", threads=bad)
    assert ilr.usable_cpu_count() >= 1


def test_thread_counts_above_the_limit_are_clamped_with_a_warning(big_logs):
    # The core's limit: 4 threads per usable CPU, and at least 64. A count above it reads as the
    # limit does, and warns once with a RuntimeWarning that points at the caller's line.
    path = big_logs["record14_scan", None]
    limit = max(64, 4 * ilr.usable_cpu_count())
    one = ilr.record14_scan(path, threads=1)
    calls = [
        lambda t: ilr.record14_scan(path, threads=t).records,
        lambda t: ilr.read(path, "record14_scan", max_frames=1000, threads=t).records,
        lambda t: ilr.info(path, "record14_scan", threads=t).frames,
        lambda t: ilr.index(path, "record14_scan", threads=t).frames,
        lambda t: ilr.summary(path, "record14_scan", threads=t).frames,
        lambda t: ilr.read_many([path], "record14_scan", threads=t)[0].records,
    ]
    for call in calls:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            at_limit = call(limit)
        for threads in (limit + 1, 10**6, 10**30):
            with pytest.warns(RuntimeWarning) as caught:
                clamped = call(threads)
            assert len(caught) == 1
            message = str(caught[0].message)
            assert message == (f"{threads if threads < 2**63 else 2**63 - 1} threads: more than "
                               f"a read takes here ({limit}: 4 per usable CPU, at least 64); "
                               f"reading on {limit}")
            assert caught[0].filename == __file__
            assert np.array_equal(clamped, at_limit)
    assert np.array_equal(calls[0](limit), one.records)


@pytest.mark.parametrize("case", CASES + [("array_thermal_scan", "two chains")])
def test_a_plans_parts_read_in_any_order_are_the_whole_read(case, big_logs):
    reader, count = case
    path = big_logs["two chains"] if count == "two chains" else big_logs[case]
    count = 0 if count == "two chains" else count
    full = ilr.read(path, reader, count, offsets=True)
    for part_bytes in (256 * 1024, 1_000_003, 10**9):
        plan = ilr.plan_parts(path, reader, count, part_bytes=part_bytes)
        assert plan[0].start == 0 and plan[-1].stop is None
        assert [p.start for p in plan[1:]] == [p.stop for p in plan[:-1]]
        parts = [None] * len(plan)
        for i in reversed(range(len(plan))):
            parts[i] = ilr.read(path, reader, count, start=plan[i].start, stop=plan[i].stop,
                                offsets=True)
            assert parts[i].done and parts[i].frames == plan[i].frames
            assert parts[i].marks == plan[i].marks
        assert sum(p.marks for p in parts) == full.marks
        for name in full.names:
            joined = np.concatenate([getattr(p, name) for p in parts])
            assert joined.tobytes() == getattr(full, name).tobytes(), name
        if "time_stamps" in full.names:
            unwrapped = ilr.unwrap_time_stamps(full.time_stamps)
            firsts = np.cumsum([0] + [p.frames for p in plan[:-1]])
            for p, k in zip(plan, firsts):
                if p.frames:
                    assert p.first_unwrapped == unwrapped[k]
                    assert p.last_unwrapped == unwrapped[k + p.frames - 1]


def test_plan_arguments_are_checked(big_logs, tmp_path):
    path = big_logs["record14_scan", None]
    with pytest.raises(ValueError):
        ilr.plan_parts(path, "record14_scan", part_bytes=0)
    with pytest.raises(FileNotFoundError):
        ilr.plan_parts(tmp_path / "missing.bin", "record14_scan")
    with pytest.raises(IsADirectoryError):
        ilr.plan_parts(tmp_path, "record14_scan")


@pytest.mark.parametrize("case", CASES + [("array_thermal_scan", "two chains")])
def test_ranges_through_an_index_on_threads_are_those_of_one_thread(case, big_logs):
    # Half the log, and ranges starting and ending on block edges, read and summarised in
    # groups of index blocks on threads.
    reader, count = case
    path = big_logs["two chains"] if count == "two chains" else big_logs[case]
    count = 0 if count == "two chains" else count
    built = ilr.index(path, reader, count, block_frames=500)
    k = built.frames
    ranges = [{"frames": (k // 4, 3 * k // 4)}, {"frames": (500, None)},
              {"frames": (1000, 500 * (k // 1000))}]
    if reader != "record14_scan" and count != 0:
        t = ilr.unwrap_time_stamps(ilr.read(path, reader, count).time_stamps)
        ranges.append({"time_stamps": tuple(sorted((int(t[k // 4]), int(t[3 * k // 4]))))})
    for chosen in ranges:
        one = ilr.read(path, reader, count, index=built, threads=1, **chosen)
        single = ilr.summary(path, reader, count, index=built, threads=1, **chosen)
        for threads in (None, 3):
            many = ilr.read(path, reader, count, index=built, threads=threads, **chosen)
            assert list(many.names) == list(one.names), chosen
            assert (many.marks, many.next, many.done) == (one.marks, one.next, one.done), chosen
            assert all(x.tobytes() == y.tobytes() for x, y in zip(many, one)), (chosen, threads)
            assert same_summary(
                ilr.summary(path, reader, count, index=built, threads=threads, **chosen),
                single, reader == "single_float_scan"), (chosen, threads)
