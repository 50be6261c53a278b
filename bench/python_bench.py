"""Benchmarks of the Python package; it prints numbers and never fails because a machine is slow.

1. One whole array_inertial_scan call on a clean log of 4 IMUs (500 MB by default) against the
   vectorised numpy reader of clean logs: np.fromfile, a structured view of the frames, the
   checksum by sums over each frame's bytes, and byte swaps to native order. Best of three each,
   alternated; the ratio is the package's time over numpy's.
2. Eight logs (100 MB each by default) through read_many on eight threads against the same
   reads one after the other. Best of three each; the ratio is sequential over threaded.
3. Threads on one log (--threads-mb, 1000 MB by default, 4 IMUs): the default read (every usable
   CPU) against threads=1 and against the numpy reader; and the log of two chains that never
   meet (AA 00 55 02 x repeated, array_thermal_scan of no IMUs, 10-byte frames), where every
   chunk after the first must be read again, default against threads=1.
4. The machine's memory bandwidth beside them: numpy copies of the log's size, on one thread and
   on every usable CPU, into memory touched before and into fresh memory (whose first touch
   costs what it costs a read's outputs).

The logs are written with numpy into --folder (kept, and reused while their size fits).

    python bench/python_bench.py [--mb 500] [--many-mb 100] [--logs 8] [--threads 8]
                                 [--threads-mb 1000] [--parts "single many threads copy"]
"""

import concurrent.futures

import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import imu_log_readers as ilr

IMU_COUNT = 4
FRAMES_PER_CHUNK = 200_000


def frame_length(imu_count):
    return 12 * imu_count + 10


def write_clean_log(path, megabytes, imu_count, seed):
    """A log of valid frames only, random values and counting time stamps, about `megabytes`
    MB; kept when one of that size is there already."""
    length = frame_length(imu_count)
    frames = megabytes * 1_000_000 // length
    if path.exists() and path.stat().st_size == frames * length:
        return path
    rng = np.random.default_rng(seed)
    with open(path, "wb") as out:
        for first in range(0, frames, FRAMES_PER_CHUNK):
            count = min(FRAMES_PER_CHUNK, frames - first)
            block = rng.integers(0, 256, (count, length), dtype=np.uint8)
            block[:, 0] = 0xAA
            stamps = (np.arange(first, first + count, dtype=np.uint64) * 10 % 2**32)
            block[:, 4:8] = stamps.astype(">u4").view(np.uint8).reshape(count, 4)
            sums = block[:, : length - 2].sum(axis=1, dtype=np.uint32) & 0xFFFF
            block[:, length - 2] = sums >> 8
            block[:, length - 1] = sums & 0xFF
            block.tofile(out)
    return path


def numpy_reader(path, imu_count):
    """The vectorised reader of clean logs: every frame in place, none damaged."""
    length = frame_length(imu_count)
    values = 6 * imu_count
    data = np.fromfile(path, dtype=np.uint8)
    frames = data.size // length
    layout = np.dtype([("header", "u1"), ("spare", "u1", 3), ("time_stamp", ">u4"),
                       ("values", ">i2", (values,)), ("checksum", ">u2")])
    records = data[: frames * length].view(layout)
    block = data[: frames * length].reshape(frames, length)
    sums = block[:, : length - 2].sum(axis=1, dtype=np.uint32) & 0xFFFF
    if not (np.all(records["header"] == 0xAA) and np.array_equal(sums, records["checksum"])):
        raise ValueError("the numpy reader takes clean logs only")
    inertial = records["values"].astype(np.int16)
    time_stamps = records["time_stamp"].astype(np.uint32)
    raw = np.ascontiguousarray(block[:, 4 : length - 2])
    return inertial, time_stamps, raw


def write_two_chain_log(path, megabytes):
    """AA 00 55 02 x repeated: every 0xAA starts a passing 10-byte frame, at two phases."""
    periods = megabytes * 1_000_000 // 5
    if path.exists() and path.stat().st_size == periods * 5:
        return path
    period = np.array([0xAA, 0x00, 0x55, 0x02, 0x31], dtype=np.uint8)
    with open(path, "wb") as out:
        for first in range(0, periods, 20_000_000):
            np.tile(period, min(20_000_000, periods - first)).tofile(out)
    return path


def copy_on_threads(source, threads, fresh):
    """A copy of `source` on `threads` threads, slice by slice (numpy lets go of the GIL)."""
    target = np.empty_like(source)
    if not fresh:
        target.fill(0)
    bounds = np.linspace(0, source.size, threads + 1).astype(np.int64)
    start = time.perf_counter()
    if threads == 1:
        np.copyto(target, source)
    else:
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            list(pool.map(lambda i: np.copyto(target[bounds[i]:bounds[i + 1]],
                                              source[bounds[i]:bounds[i + 1]]), range(threads)))
    return time.perf_counter() - start


def best_of(rounds, *calls):
    """The best time of each call over `rounds` rounds, the calls alternated in each round."""
    best = [float("inf")] * len(calls)
    for _ in range(rounds):
        for i, call in enumerate(calls):
            start = time.perf_counter()
            result = call()
            best[i] = min(best[i], time.perf_counter() - start)
            del result
    return best


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mb", type=int, default=500, help="size of the single log")
    parser.add_argument("--many-mb", type=int, default=100, help="size of each of the logs")
    parser.add_argument("--logs", type=int, default=8)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads-mb", type=int, default=1000, help="size of the log read on threads")
    parser.add_argument("--parts", default="single many threads copy")
    parser.add_argument("--folder", default=os.path.join(tempfile.gettempdir(), "python_bench"))
    options = parser.parse_args(argv)
    folder = Path(options.folder)
    folder.mkdir(parents=True, exist_ok=True)
    print(f"cores: {os.cpu_count()}, usable CPUs: {ilr.usable_cpu_count()}, numpy {np.__version__}, "
          f"imu_log_readers {ilr.__version__}")
    parts = options.parts.split()
    if "single" in parts:
        single_log(options, folder)
    if "many" in parts:
        many_logs(options, folder)
    if "threads" in parts:
        threads_on_one_log(options, folder)
    if "copy" in parts:
        memory_bandwidth(options)
    return 0


def single_log(options, folder):
    """Part 1: the package against the numpy reader, default threads."""
    single = write_clean_log(folder / f"clean_{options.mb}mb.bin", options.mb, IMU_COUNT, 1)
    ours = ilr.array_inertial_scan(single, IMU_COUNT)
    theirs = numpy_reader(single, IMU_COUNT)
    if [a.tobytes() for a in ours] != [a.tobytes() for a in theirs] or ours.marks != 0:
        raise SystemExit("the two readers disagree")
    del ours, theirs
    package, vectorised = best_of(options.rounds,
                                  lambda: ilr.array_inertial_scan(single, IMU_COUNT),
                                  lambda: numpy_reader(single, IMU_COUNT))
    print(f"clean {options.mb} MB, N = {IMU_COUNT}: array_inertial_scan {package:.3f} s, "
          f"numpy reader {vectorised:.3f} s, ratio {package / vectorised:.2f}")


def many_logs(options, folder):
    """Part 2: read_many against reads one after the other."""
    paths = [write_clean_log(folder / f"many_{options.many_mb}mb_{k}.bin", options.many_mb,
                             IMU_COUNT, 100 + k) for k in range(options.logs)]
    sequential, threaded = best_of(
        options.rounds,
        lambda: [ilr.array_inertial_scan(p, IMU_COUNT) for p in paths],
        lambda: ilr.read_many(paths, "array_inertial_scan", IMU_COUNT, threads=options.threads))
    print(f"{options.logs} logs of {options.many_mb} MB: one after the other {sequential:.3f} s, "
          f"read_many on {options.threads} threads {threaded:.3f} s, "
          f"speed-up {sequential / threaded:.2f}")


def threads_on_one_log(options, folder):
    """Part 3: the default read against one thread and numpy; the two-chain log."""
    mb = options.threads_mb
    log = write_clean_log(folder / f"clean_{mb}mb.bin", mb, IMU_COUNT, 2)
    one = ilr.array_inertial_scan(log, IMU_COUNT, threads=1)
    all_ = ilr.array_inertial_scan(log, IMU_COUNT)
    if [a.tobytes() for a in one] != [a.tobytes() for a in all_]:
        raise SystemExit("threads = 1 and the default disagree")
    del one, all_
    default, single, vectorised = best_of(
        options.rounds, lambda: ilr.array_inertial_scan(log, IMU_COUNT),
        lambda: ilr.array_inertial_scan(log, IMU_COUNT, threads=1),
        lambda: numpy_reader(log, IMU_COUNT))
    gb = mb / 1000
    print(f"clean {mb} MB, N = {IMU_COUNT}: default ({ilr.usable_cpu_count()} threads) "
          f"{default:.3f} s ({gb / default:.2f} GB/s), threads=1 {single:.3f} s "
          f"({gb / single:.2f} GB/s), numpy reader {vectorised:.3f} s; threads=1 / default "
          f"{single / default:.2f}, default / numpy {default / vectorised:.3f}")
    two = write_two_chain_log(folder / f"two_chains_{mb}mb.bin", mb)
    default, single = best_of(options.rounds,
                              lambda: ilr.array_thermal_scan(two, 0),
                              lambda: ilr.array_thermal_scan(two, 0, threads=1))
    print(f"two chains {mb} MB: default {default:.3f} s, threads=1 {single:.3f} s, "
          f"default / threads=1 {default / single:.2f}")


def memory_bandwidth(options):
    """Part 4: copies of the log's size on one thread and on all, before-touched and fresh."""
    source = np.ones(options.threads_mb * 1_000_000, dtype=np.uint8)
    gb = source.size / 1e9
    threads = ilr.usable_cpu_count()
    for fresh in (False, True):
        for count in (1, threads):
            best = min(copy_on_threads(source, count, fresh) for _ in range(options.rounds))
            what = "fresh memory" if fresh else "touched memory"
            print(f"copy of {options.threads_mb} MB into {what} on {count} thread(s): "
                  f"{best:.3f} s, {gb / best:.2f} GB/s")


if __name__ == "__main__":
    sys.exit(main())
