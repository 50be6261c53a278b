"""Benchmarks of export: each format beside its peer, CSV's rate, and export's peak memory; it
prints numbers and never fails because a machine is slow.

1. HDF5, .npz and MAT: ``export`` of a clean log of 4 IMUs (500 MB by default), raw records
   included, against the same arrays written directly by the format's own writer, the whole
   read included: ``read`` then h5py's ``create_dataset(name, data=...)``, ``numpy.savez`` and
   ``scipy.io.savemat`` (the MEX shapes, as export writes them). Rounds alternated, medians;
   the ratio is export's time over the peer's.
2. CSV: ``export`` to .csv of the same log, in MB of CSV a second (raw records left out, the
   common case, and with them).
3. Peak memory: each format's export in a fresh process, the growth of its peak resident memory
   (VmHWM, reset once everything is loaded) over its resident memory before, against the log's
   size. Linux only.

The outputs go into --folder (the log's, by default a temporary one), and are deleted after
each round; the log is kept and reused while its size fits.

    python bench/export_bench.py [--mb 500] [--rounds 3] [--folder DIR]
                                 [--parts "peers csv memory"]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import imu_log_readers as ilr

IMU_COUNT = 4
READER = "array_inertial_scan"
FRAMES_PER_CHUNK = 200_000
SUFFIXES = {"hdf5": ".h5", "npz": ".npz", "mat": ".mat", "csv": ".csv"}


def write_clean_log(path, megabytes):
    """A log of valid frames only, random values and counting time stamps, about `megabytes`
    MB; kept when one of that size is there already."""
    length = 12 * IMU_COUNT + 10
    frames = megabytes * 1_000_000 // length
    if path.exists() and path.stat().st_size == frames * length:
        return path
    rng = np.random.default_rng(3)
    with open(path, "wb") as out:
        for first in range(0, frames, FRAMES_PER_CHUNK):
            count = min(FRAMES_PER_CHUNK, frames - first)
            block = rng.integers(0, 256, (count, length), dtype=np.uint8)
            block[:, 0] = 0xAA
            stamps = np.arange(first, first + count, dtype=np.uint64) * 10 % 2**32
            block[:, 4:8] = stamps.astype(">u4").view(np.uint8).reshape(count, 4)
            sums = block[:, : length - 2].sum(axis=1, dtype=np.uint32) & 0xFFFF
            block[:, length - 2] = sums >> 8
            block[:, length - 1] = sums & 0xFF
            out.write(block.tobytes())
    return path


def mex_shape(name, array):
    """An output in the MEX shape export's MAT-file holds (this reader's: one column per
    frame)."""
    return array.reshape(1, -1) if array.ndim == 1 else array.T


def peer(kind, log, out):
    """The whole read, then the format's own writer of those arrays."""
    whole = ilr.read(log, READER, IMU_COUNT, raw=True)
    arrays = {name: whole[name] for name in whole.names}
    if kind == "hdf5":
        import h5py

        with h5py.File(out, "w") as f:
            for name, array in arrays.items():
                f.create_dataset(name, data=array)
    elif kind == "npz":
        np.savez(out, **arrays)
    else:
        import scipy.io

        scipy.io.savemat(out, {name: mex_shape(name, a) for name, a in arrays.items()})


def ours(kind, log, out, raw=True):
    ilr.export(log, out, READER, IMU_COUNT, raw=raw)


def timed(call, *arguments):
    start = time.perf_counter()
    call(*arguments)
    return time.perf_counter() - start


def peers_part(log, folder, rounds):
    print(f"export against the format's own writer (read included), {log.stat().st_size / 1e6:.0f}"
          " MB log, raw records included; medians of alternated rounds")
    for kind in ("hdf5", "npz", "mat"):
        out = folder / f"bench_export{SUFFIXES[kind]}"
        times = {"export": [], "peer": []}
        for _ in range(rounds):
            for name, call in (("export", ours), ("peer", peer)):
                times[name].append(timed(call, kind, log, out))
                size = out.stat().st_size
                out.unlink()
        mine, theirs = statistics.median(times["export"]), statistics.median(times["peer"])
        print(f"  {kind:5s} export {mine:7.2f} s  peer {theirs:7.2f} s  ratio {mine / theirs:5.2f}"
              f"  ({size / 1e6:.0f} MB written)")


def csv_part(log, folder, rounds):
    print("CSV export, MB of CSV a second (medians)")
    out = folder / "bench_export.csv"
    for raw in (False, True):
        times = []
        for _ in range(rounds):
            times.append(timed(ours, "csv", log, out, raw))
            size = out.stat().st_size
            out.unlink()
        best = statistics.median(times)
        print(f"  raw={raw!s:5s} {size / 1e6:7.0f} MB in {best:6.2f} s: {size / 1e6 / best:6.0f}"
              " MB/s")


PEAK = r"""
import json, sys
import h5py, scipy.io
import imu_log_readers as ilr

def status(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) << 10 for line in f if line.startswith(field))

log, out = sys.argv[1:3]
ilr.read(log, "array_inertial_scan", 4, max_frames=10)   # everything loaded, nothing kept
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")   # the peak starts again from here
before = status("VmRSS:")
ilr.export(log, out, "array_inertial_scan", 4, raw=True)
print(json.dumps([before, status("VmHWM:")]))
"""


def memory_part(log, folder):
    size = log.stat().st_size
    print(f"peak memory of an export (raw records included) over a loaded process, "
          f"{size / 1e6:.0f} MB log")
    for kind, suffix in SUFFIXES.items():
        out = folder / f"bench_export{suffix}"
        done = subprocess.run([sys.executable, "-c", PEAK, str(log), str(out)],
                              capture_output=True, text=True, check=True)
        before, after = json.loads(done.stdout)
        out.unlink()
        growth = after - before
        print(f"  {kind:5s} {growth / 2**20:7.1f} MiB, {growth / size:.3f} of the log")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--folder", type=Path, default=None)
    parser.add_argument("--parts", default="peers csv memory")
    options = parser.parse_args()
    folder = options.folder or Path(tempfile.mkdtemp(prefix="export_bench."))
    folder.mkdir(parents=True, exist_ok=True)
    log = write_clean_log(folder / f"export_{options.mb}mb.bin", options.mb)
    parts = options.parts.split()
    try:
        if "peers" in parts:
            peers_part(log, folder, options.rounds)
        if "csv" in parts:
            csv_part(log, folder, options.rounds)
        if "memory" in parts:
            memory_part(log, folder)
    finally:
        if options.folder is None:
            shutil.rmtree(folder)


if __name__ == "__main__":
    main()
