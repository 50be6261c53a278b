"""The same Python calls with two installs of the package, alternated in rounds.

Each case runs in a fresh interpreter of each environment in turn (old, new, then new, old), so
that the machine's drift hits both alike: the whole read, iter_parts at its default part size,
info, summary, to_pandas of a whole read, and 10,000 frames from the middle through an index.
Prints medians and new / old; nothing here is a test.

    python bench/compare_python.py OLD_PYTHON NEW_PYTHON [--mb 1024] [--rounds 5]
"""

import argparse
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

FRAME = 58  # array_inertial_scan of 4 IMUs

CASES = {
    "whole read": "ilr.array_inertial_scan(path, 4)",
    "iter_parts": "for p in ilr.iter_parts(path, 'array_inertial_scan', 4): pass",
    "info": "ilr.info(path, 'array_inertial_scan', 4)",
    "summary": "ilr.summary(path, 'array_inertial_scan', 4)",
    "to_pandas of a whole read": "ilr.array_inertial_scan(path, 4).to_pandas()",
    "10000 frames from the middle, index":
        "ilr.read(path, 'array_inertial_scan', 4, frames=(middle, middle + 10000), index=idx)",
}

TIMER = """
import time, imu_log_readers as ilr
path = {path!r}
middle = {middle}
idx = ilr.LogIndex.load({index!r}) if hasattr(ilr.LogIndex, 'load') else None
start = time.perf_counter()
{statement}
print(time.perf_counter() - start)
"""


def write_log(path: Path, mb: int) -> int:
    frames = mb * 2**20 // FRAME
    body = np.zeros((frames, FRAME), np.uint8)
    body[:, 0] = 0xAA
    stamps = (np.arange(frames, dtype=np.uint64) * 25 + 2**32 - 1000).astype(np.uint32)
    body[:, 4:8] = stamps.astype(">u4").view(np.uint8).reshape(frames, 4)
    body[:, 8:56] = np.random.default_rng(1).integers(0, 256, (frames, 48), dtype=np.uint8)
    sums = body[:, :56].sum(axis=1, dtype=np.uint64) % 65536
    body[:, 56:58] = sums.astype(">u2").view(np.uint8).reshape(frames, 2)
    body.tofile(path)
    return frames


def run(python: str, statement: str, path: Path, middle: int, index: Path) -> float:
    code = TIMER.format(path=str(path), middle=middle, index=str(index), statement=statement)
    out = subprocess.run([python, "-c", code], check=True, capture_output=True, text=True)
    return float(out.stdout.split()[-1])


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--mb", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "log.bin"
        frames = write_log(path, options.mb)
        index = Path(folder) / "log.idx"
        subprocess.run([options.new, "-c", "import imu_log_readers as ilr; "
                        f"ilr.index({str(path)!r}, 'array_inertial_scan', 4).save({str(index)!r})"],
                       check=True)
        times = {name: ([], []) for name in CASES}
        for r in range(options.rounds):
            order = (0, 1) if r % 2 == 0 else (1, 0)
            for name, statement in CASES.items():
                for b in order:
                    python = (options.old, options.new)[b]
                    times[name][b].append(run(python, statement, path, frames // 2, index))
        print(f"{'case':40s} {'old s':>9s} {'new s':>9s} {'new/old':>8s}  "
              f"({options.mb} MB, medians of {options.rounds})")
        for name, (old, new) in times.items():
            o, n = statistics.median(old), statistics.median(new)
            print(f"{name:40s} {o:9.4f} {n:9.4f} {n / o:8.2f}")


if __name__ == "__main__":
    sys.exit(main())
