"""Benchmarks of the index, ranges and summaries from Python; numbers only, never a test.

1. ``summary`` and ``index`` against ``info`` on a clean log of 64 IMUs (1024 MB by default),
   every one on its default threads: best of three each, alternated; the ratios are their times
   over the survey's (targets 1.5 and 1).
2. ``index`` on a log of 4096 MB by default, then 10,000 frames from its middle read through
   the index (target: well under a second), best of five.
3. Half of that log read and summarised through the index on one thread and on the default
   threads, beside the whole read on the default threads: best of three, alternated.

The logs are written with numpy into --folder (kept, and reused while their size fits).

    python bench/python_ranges_bench.py [--summary-mb 1024] [--range-mb 4096] [--folder DIR]
"""

import argparse
import tempfile
import time
from pathlib import Path

import imu_log_readers as ilr
from python_bench import write_clean_log

IMU_COUNT = 64
READER = "array_inertial_scan"


def best(call, rounds):
    times = []
    for _ in range(rounds):
        started = time.perf_counter()
        call()
        times.append(time.perf_counter() - started)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--summary-mb", type=int, default=1024)
    parser.add_argument("--range-mb", type=int, default=4096)
    parser.add_argument("--folder", default=tempfile.gettempdir())
    options = parser.parse_args()
    folder = Path(options.folder)

    path = write_clean_log(folder / f"ranges_{options.summary_mb}.bin", options.summary_mb,
                           IMU_COUNT, 1)
    ilr.info(path, READER, IMU_COUNT)
    info = summary = indexed = float("inf")
    for _ in range(3):
        info = min(info, best(lambda: ilr.info(path, READER, IMU_COUNT), 1))
        summary = min(summary, best(lambda: ilr.summary(path, READER, IMU_COUNT), 1))
        indexed = min(indexed, best(lambda: ilr.index(path, READER, IMU_COUNT), 1))
    print(f"summary / info, {options.summary_mb} MB: {summary:.3f} s / {info:.3f} s = "
          f"{summary / info:.2f} (target 1.5)")
    print(f"index / info, {options.summary_mb} MB: {indexed:.3f} s / {info:.3f} s = "
          f"{indexed / info:.2f} (target 1)")

    path = write_clean_log(folder / f"ranges_{options.range_mb}.bin", options.range_mb,
                           IMU_COUNT, 2)
    started = time.perf_counter()
    index = ilr.index(path, READER, IMU_COUNT)
    built = time.perf_counter() - started
    middle = index.frames // 2
    read = best(lambda: ilr.read(path, READER, IMU_COUNT, frames=(middle, middle + 10_000),
                                 index=index), 5)
    print(f"index of {options.range_mb} MB: {built:.3f} s; 10,000 frames from the middle "
          f"through it: {read:.4f} s (target well under 1 s)")

    half = (index.frames // 4, 3 * index.frames // 4)
    one = many = whole = one_summary = many_summary = float("inf")
    for _ in range(3):
        one = min(one, best(lambda: ilr.read(path, READER, IMU_COUNT, frames=half, index=index,
                                             threads=1), 1))
        many = min(many, best(lambda: ilr.read(path, READER, IMU_COUNT, frames=half,
                                               index=index), 1))
        whole = min(whole, best(lambda: ilr.read(path, READER, IMU_COUNT), 1))
        one_summary = min(one_summary, best(lambda: ilr.summary(
            path, READER, IMU_COUNT, frames=half, index=index, threads=1), 1))
        many_summary = min(many_summary, best(lambda: ilr.summary(
            path, READER, IMU_COUNT, frames=half, index=index), 1))
    print(f"half of {options.range_mb} MB through the index: {one:.3f} s on one thread, "
          f"{many:.3f} s on the default threads; the whole read {whole:.3f} s")
    print(f"summary of that half: {one_summary:.3f} s on one thread, {many_summary:.3f} s on "
          f"the default threads")


if __name__ == "__main__":
    main()
