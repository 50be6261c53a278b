"""Benchmarks of the Python package; it prints numbers and never fails because a machine is slow.

1. One whole array_inertial_scan call on a clean log of 4 IMUs (500 MB by default) against the
   vectorised numpy reader of clean logs: np.fromfile, a structured view of the frames, the
   checksum by sums over each frame's bytes, and byte swaps to native order. Best of three each,
   alternated; the ratio is the package's time over numpy's.
2. Eight logs (100 MB each by default) through read_many on eight threads against the same
   reads one after the other. Best of three each; the ratio is sequential over threaded.

The logs are written with numpy into --folder (kept, and reused while their size fits).

    python bench/python_bench.py [--mb 500] [--many-mb 100] [--logs 8] [--threads 8]
"""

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
    parser.add_argument("--folder", default=os.path.join(tempfile.gettempdir(), "python_bench"))
    options = parser.parse_args(argv)
    folder = Path(options.folder)
    folder.mkdir(parents=True, exist_ok=True)
    print(f"cores: {os.cpu_count()}, numpy {np.__version__}, imu_log_readers {ilr.__version__}")

    single = write_clean_log(folder / f"clean_{options.mb}mb.bin", options.mb, IMU_COUNT, 1)
    ours = ilr.array_inertial_scan(single, IMU_COUNT)
    theirs = numpy_reader(single, IMU_COUNT)
    if [a.tobytes() for a in ours] != [a.tobytes() for a in theirs] or ours.marks != 0:
        print("the two readers disagree", file=sys.stderr)
        return 1
    del ours, theirs
    package, vectorised = best_of(options.rounds,
                                  lambda: ilr.array_inertial_scan(single, IMU_COUNT),
                                  lambda: numpy_reader(single, IMU_COUNT))
    print(f"clean {options.mb} MB, N = {IMU_COUNT}: array_inertial_scan {package:.3f} s, "
          f"numpy reader {vectorised:.3f} s, ratio {package / vectorised:.2f}")

    paths = [write_clean_log(folder / f"many_{options.many_mb}mb_{k}.bin", options.many_mb,
                             IMU_COUNT, 100 + k) for k in range(options.logs)]
    sequential, threaded = best_of(
        options.rounds,
        lambda: [ilr.array_inertial_scan(p, IMU_COUNT) for p in paths],
        lambda: ilr.read_many(paths, "array_inertial_scan", IMU_COUNT, threads=options.threads))
    print(f"{options.logs} logs of {options.many_mb} MB: one after the other {sequential:.3f} s, "
          f"read_many on {options.threads} threads {threaded:.3f} s, "
          f"speed-up {sequential / threaded:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
