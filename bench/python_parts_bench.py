"""The Python face's parts loops against its whole read, and reads from a byte offset.

    build/venv/bin/python bench/python_parts_bench.py --log LOG [--rounds 3] [--threads N]
    build/venv/bin/python bench/python_parts_bench.py --mb 1024   # a clean log made here

On a clean array_inertial_scan log of 4 IMUs: ``read`` of the whole log, the ``iter_parts``
and ``LogReader`` loops at the default part size (``DEFAULT_MAX_BYTES``), 10,000 frames read
from a byte offset in the middle of the log, and the same frames through the log's index.
Medians of alternated rounds, each figure beside its limit:

    iter_parts loop / whole read          at most 1.1
    LogReader loop / whole read           at most 1.1
    10,000 frames from a byte offset, ms  at most 3

Prints numbers only; nothing here is a test.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

import imu_log_readers as ilr

READER = "array_inertial_scan"
IMUS = 4


def whole(path, threads):
    return ilr.read(path, READER, IMUS, threads=threads).frames


def parts_loop(path, threads):
    frames = 0
    for part in ilr.iter_parts(path, READER, IMUS, threads=threads):
        frames += part.frames
    return frames


def reader_loop(path, threads):
    frames = 0
    reader = ilr.LogReader(path, READER, IMUS, threads=threads)
    while reader.has_data():
        frames += reader.read().frames
    return frames


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log", help="the log (left in place); else one of --mb is made")
    parser.add_argument("--mb", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", type=int, default=None)
    parser.add_argument("--tools", default="build/bench", help="where make_bench_log is")
    options = parser.parse_args()
    made = None
    path = options.log
    if path is None:
        made = tempfile.NamedTemporaryFile(suffix=".bin", delete=False).name
        subprocess.run([os.path.join(options.tools, "make_bench_log"), made, "clean", "58",
                        str(options.mb << 20)], check=True)
        path = made
    try:
        size = os.path.getsize(path)
        offset = size // 2 + 17
        index = ilr.index(path, READER, IMUS)
        threads = options.threads
        at_offset = lambda: ilr.read(path, READER, IMUS, start=offset, max_frames=10000,
                                     threads=threads)
        middle = whole(path, threads) // 2
        through_index = lambda: ilr.read(path, READER, IMUS, frames=(middle, middle + 10000),
                                         index=index, threads=threads)
        calls = {
            "whole read": lambda: whole(path, threads),
            "iter_parts loop": lambda: parts_loop(path, threads),
            "LogReader loop": lambda: reader_loop(path, threads),
            "10,000 frames from a byte offset": at_offset,
            "10,000 frames through the index": through_index,
        }
        frames = whole(path, threads)
        if parts_loop(path, threads) != frames or reader_loop(path, threads) != frames:
            raise SystemExit("the parts loops disagree with the whole read")
        times = {name: [] for name in calls}
        for _ in range(options.rounds):
            for name, call in calls.items():
                start = time.perf_counter()
                call()
                times[name].append(time.perf_counter() - start)
        t = {name: statistics.median(v) for name, v in times.items()}
        print(f"{path}, {size / 1e6:.0f} MB, threads {threads}, medians of {options.rounds} "
              "alternated rounds")
        for name in ("whole read", "iter_parts loop", "LogReader loop"):
            print(f"  {name:44s} {t[name]:9.4f} s")
        for name in ("10,000 frames from a byte offset", "10,000 frames through the index"):
            print(f"  {name:44s} {1000 * t[name]:9.2f} ms")
        print(f"  {'ratio':44s} {'figure':>9s} {'limit':>6s}")
        print(f"  {'iter_parts loop / whole read':44s} "
              f"{t['iter_parts loop'] / t['whole read']:9.2f} {'1.1':>6s}")
        print(f"  {'LogReader loop / whole read':44s} "
              f"{t['LogReader loop'] / t['whole read']:9.2f} {'1.1':>6s}")
        print(f"  {'10,000 frames from a byte offset, ms':44s} "
              f"{1000 * t['10,000 frames from a byte offset']:9.2f} {'3':>6s}")
    finally:
        if made:
            os.unlink(made)


if __name__ == "__main__":
    main()
