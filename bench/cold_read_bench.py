"""How a log's bytes come in: whole reads of a cold log beside the device's own rate, and the
bytes a read takes from the kernel per log byte. A bench, never a test: it prints figures and
their limits and fails on nothing.

Each round evicts the log from the page cache (posix_fadvise DONTNEED on the file, which drops
its clean pages) before every variant, and the variants alternate within the round, so that a
busy machine weighs on all of them alike; the figures are medians over the rounds.

  - read (threads): the default whole read (every usable CPU) of the log, cold;
  - read (1 thread): the same on one thread;
  - parallel pread: the file read in 8 MiB blocks on as many threads, into buffers that are
    reused (what the device gives a reader that does nothing else);
  - numpy.fromfile: the whole file into one array;
  - sequential 8 MiB reads: one thread, one buffer.

Then, on the warm log, the bytes the kernel hands the process (rchar of /proc/self/io) per log
byte for a whole read on every usable CPU and on one.

Usage (the package built into the build's venv, make_bench_log from a -DREADERS_BENCH=ON build):
  build/venv/bin/python bench/cold_read_bench.py --mb 1000 --rounds 5 \
      --make-log build/bench/make_bench_log
"""

import argparse
import concurrent.futures
import os
import statistics
import subprocess
import tempfile
import threading
import time

import numpy as np

import imu_log_readers as ilr

BLOCK = 8 << 20
READER = "array_inertial_scan"
IMU_COUNT = 4


def evict(path):
    with open(path, "rb") as f:
        os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)


def parallel_pread(path, threads):
    size = os.path.getsize(path)
    fd = os.open(path, os.O_RDONLY)
    own = threading.local()

    def take(offset):
        if not hasattr(own, "buffer"):
            own.buffer = bytearray(BLOCK)
        return os.preadv(fd, [own.buffer], offset)

    try:
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            return sum(pool.map(take, range(0, size, BLOCK)))
    finally:
        os.close(fd)


def sequential_reads(path):
    buffer = bytearray(BLOCK)
    total = 0
    with open(path, "rb", buffering=0) as f:
        while True:
            got = f.readinto(buffer)
            if not got:
                return total
            total += got


def rchar():
    with open("/proc/self/io") as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=int, default=1000, help="log size in MB (at most 1000 here)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--make-log", default="build/bench/make_bench_log")
    parser.add_argument("--log", help="an existing log instead of a new one (kept)")
    options = parser.parse_args()
    threads = ilr._core.usable_cpu_count()
    folder = None
    if options.log:
        path = options.log
    else:
        folder = tempfile.mkdtemp(prefix="cold_read_bench_", dir="/tmp")
        path = os.path.join(folder, "log.bin")
        length = ilr._core.frame_length(READER, IMU_COUNT)
        subprocess.run([options.make_log, path, "clean", str(length),
                        str(options.mb * 1000 * 1000)], check=True)
    size = os.path.getsize(path)
    variants = {
        "read (threads)": lambda: ilr.read(path, READER, IMU_COUNT),
        "read (1 thread)": lambda: ilr.read(path, READER, IMU_COUNT, threads=1),
        "parallel pread": lambda: parallel_pread(path, threads),
        "numpy.fromfile": lambda: np.fromfile(path, dtype=np.uint8),
        "sequential 8 MiB reads": lambda: sequential_reads(path),
    }
    times = {name: [] for name in variants}
    try:
        for round_ in range(options.rounds):
            order = list(variants)
            if round_ % 2:
                order.reverse()
            for name in order:
                evict(path)
                began = time.perf_counter()
                result = variants[name]()
                times[name].append(time.perf_counter() - began)
                del result
        median = {name: statistics.median(t) for name, t in times.items()}
        print(f"log: {size / 1e6:.0f} MB, {threads} usable CPUs, {options.rounds} rounds, "
              "cold (evicted before every call); medians")
        for name, seconds in median.items():
            print(f"  {name:24s} {seconds:7.3f} s  {size / seconds / 1e9:5.2f} GB/s")
        figures = [
            ("read (threads) / parallel pread", median["read (threads)"]
             / median["parallel pread"], 1.25),
            ("read (threads) / numpy.fromfile", median["read (threads)"]
             / median["numpy.fromfile"], 1.0),
            ("read (1 thread) / sequential 8 MiB reads", median["read (1 thread)"]
             / median["sequential 8 MiB reads"], 1.5),
        ]
        # Bytes from the kernel per log byte, and the same reads warm, beside which a cold read
        # can be no faster.
        for label, count in (("threads", None), ("1 thread", 1)):
            ilr.read(path, READER, IMU_COUNT, threads=count)
            before = rchar()
            ilr.read(path, READER, IMU_COUNT, threads=count)
            figures.append((f"kernel bytes per log byte, read ({label})",
                            (rchar() - before) / size, 1.1))
            warm = []
            for _ in range(options.rounds):
                began = time.perf_counter()
                result = ilr.read(path, READER, IMU_COUNT, threads=count)
                warm.append(time.perf_counter() - began)
                del result
            print(f"  read ({label}), warm{' ' * (17 - len(label))}"
                  f"{statistics.median(warm):7.3f} s")
        print("figure                                          ratio   limit")
        for name, ratio, limit in figures:
            verdict = "within" if ratio <= limit else "OVER"
            print(f"  {name:44s} {ratio:6.3f}  {limit:5.2f}  {verdict}")
    finally:
        if folder:
            os.remove(path)
            os.rmdir(folder)


if __name__ == "__main__":
    main()
