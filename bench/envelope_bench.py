"""Benchmark of the envelope against info from Python; numbers only, never a test.

``envelope`` of a whole log (1000 and 100,000 bins) against ``info`` of it, both on their
default threads, on clean logs of 64 IMUs (778-byte frames) and of 4 IMUs (58-byte frames,
thirteen times the frames a byte), 1024 MB each by default: best of three each, alternated;
the ratios are their times over info's (target 1.5). Then a frame range of half the log, without
an index, on the same threads.

The logs are written with numpy into --folder (kept, and reused while their size fits).

    python bench/envelope_bench.py [--mb 1024] [--folder DIR] [--rounds 3]
"""

import argparse
import tempfile
import time
from pathlib import Path

import imu_log_readers as ilr
from python_bench import write_clean_log

READER = "array_inertial_scan"


def timed(call):
    started = time.perf_counter()
    call()
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=int, default=1024)
    parser.add_argument("--folder", default=tempfile.gettempdir())
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    folder = Path(options.folder)
    for imu_count in (64, 4):
        path = write_clean_log(folder / f"envelope_{imu_count}_{options.mb}.bin", options.mb,
                               imu_count, 3)
        frames = ilr.info(path, READER, imu_count).frames
        calls = {
            "info": lambda: ilr.info(path, READER, imu_count),
            "envelope, 1000 bins": lambda: ilr.envelope(path, READER, imu_count, bins=1000),
            "envelope, 100000 bins": lambda: ilr.envelope(path, READER, imu_count,
                                                          bins=100_000),
            "envelope of half, 1000 bins": lambda: ilr.envelope(
                path, READER, imu_count, bins=1000, frames=(frames // 4, 3 * frames // 4)),
        }
        best = {name: float("inf") for name in calls}
        for _ in range(options.rounds):
            for name, call in calls.items():
                best[name] = min(best[name], timed(call))
        info = best["info"]
        print(f"{imu_count} IMUs, {options.mb} MB, {frames} frames: info {info:.3f} s")
        for name, seconds in best.items():
            if name != "info":
                print(f"  {name} / info: {seconds:.3f} s / {info:.3f} s = {seconds / info:.2f}"
                      f" (target 1.5)")


if __name__ == "__main__":
    main()
