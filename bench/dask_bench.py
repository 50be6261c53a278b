"""Dask against threads: the column sums of many logs through ``to_dask`` on a LocalCluster of
worker processes, and the same sums through ``map_logs`` on as many threads; it prints numbers
and never fails because a machine is slow.

1. ``to_dask(paths, "array_inertial_scan", 4).sum().compute()`` on --workers worker processes of
   one thread each, the cluster started before the clock runs (planning on the workers
   included), against ``map_logs`` of each log's ``inertial.sum(axis=0)`` on --workers threads;
   and the same with ``threads=1`` (every read on one thread, as before each worker read on its
   share of the CPUs). Rounds alternate the variants; a ratio is the median Dask time over the
   median threads time.
2. The overhead per partition: the same Dask sums of the same logs cut into --small-parts times
   as many partitions, (time - time at the default part size) / (the partitions added); beside
   it, Dask's own floor, the sums of as many partitions of ten rows made by a trivial function
   (``from_map``), per partition; and the package's own fixed cost per partition, the read and
   table of a part of 100 frames in this process, per partition.
3. ``to_pandas()`` of a whole read of one log against the read alone: what the table costs.

Both sums are checked equal before anything is timed. The logs (clean, 4 IMUs) are written with
numpy into --folder (kept, and reused while their size fits).

    python bench/dask_bench.py [--mb 100] [--logs 8] [--workers 4] [--rounds 5]
                               [--small-parts 16] [--folder DIR]
"""

import argparse
import statistics
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import imu_log_readers as ilr

sys.path.insert(0, str(Path(__file__).resolve().parent))
from python_bench import IMU_COUNT, write_clean_log  # noqa: E402

READER = "array_inertial_scan"


def thread_sums(paths, workers):
    sums = ilr.map_logs(lambda r: r.inertial.sum(axis=0, dtype=np.int64), paths, READER,
                        IMU_COUNT, threads=workers)
    return np.sum(sums, axis=0)


def dask_sums(paths, part_bytes, threads="share"):
    df = ilr.to_dask(paths, READER, IMU_COUNT, part_bytes=part_bytes, threads=threads)
    return df.sum().compute().to_numpy(), df.npartitions


def ten_rows(i):
    import pandas as pd

    return pd.DataFrame({"a": np.full(10, i, dtype=np.int16)})


def floor_sums(partitions):
    import dask.dataframe as dd

    return dd.from_map(ten_rows, list(range(partitions)), meta=ten_rows(0).iloc[:0]).sum().compute()


def fixed_cost(path, rounds=200):
    """The read and the table of a part of 100 frames, as a partition makes them, per part."""
    from imu_log_readers import _dask

    part = ilr.plan_parts(path, READER, IMU_COUNT)[0]
    length = 12 * IMU_COUNT + 10
    spec = (path, part.start, part.start + 100 * length, part.clock, 0)
    began = time.perf_counter()
    for _ in range(rounds):
        _dask._part_frame(spec, name=READER, imu_count=IMU_COUNT, raw=False, threads=1,
                          slots={}).sum()
    return (time.perf_counter() - began) / rounds


def timed(fn):
    # A pause first, so that the workers have let go of the call before (its results and
    # memory) and do not run beside this one.
    time.sleep(0.5)
    began = time.perf_counter()
    value = fn()
    return time.perf_counter() - began, value


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--mb", type=int, default=100)
    parser.add_argument("--logs", type=int, default=8)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--small-parts", type=int, default=16)
    parser.add_argument("--folder", type=Path, default=Path(tempfile.gettempdir()) / "dask_bench")
    options = parser.parse_args()
    import distributed

    options.folder.mkdir(parents=True, exist_ok=True)
    paths = [str(write_clean_log(options.folder / f"log{i}.bin", options.mb, IMU_COUNT, i))
             for i in range(options.logs)]
    default_bytes = ilr.plan_parts.__kwdefaults__["part_bytes"]
    small_bytes = default_bytes // options.small_parts
    cluster = distributed.LocalCluster(n_workers=options.workers, threads_per_worker=1,
                                       processes=True, dashboard_address=None)
    with distributed.Client(cluster):
        expected = thread_sums(paths, options.workers)
        for part_bytes in (default_bytes, small_bytes):
            got, _ = dask_sums(paths, part_bytes)
            assert np.array_equal(got, expected), "the Dask sums differ from the threads' sums"
        times = {"threads": [], "dask": [], "dask one thread": [], "dask small": [], "floor": []}
        partitions = {}
        for _ in range(options.rounds):
            times["threads"].append(timed(lambda: thread_sums(paths, options.workers))[0])
            took, (_, partitions["dask"]) = timed(lambda: dask_sums(paths, default_bytes))
            times["dask"].append(took)
            took, _ = timed(lambda: dask_sums(paths, default_bytes, threads=1))
            times["dask one thread"].append(took)
            took, (_, partitions["dask small"]) = timed(lambda: dask_sums(paths, small_bytes))
            times["dask small"].append(took)
            times["floor"].append(timed(lambda: floor_sums(partitions["dask small"]))[0])
    cluster.close()
    own = fixed_cost(paths[0])
    median = {k: statistics.median(v) for k, v in times.items()}
    print(f"{options.logs} logs of {options.mb} MB, {options.workers} worker processes "
          f"against {options.workers} threads; medians of {options.rounds} alternated rounds")
    print(f"  map_logs sums on threads       {median['threads'] * 1e3:8.1f} ms")
    print(f"  to_dask sums, {partitions['dask']:4d} partitions  {median['dask'] * 1e3:8.1f} ms"
          f"   ratio {median['dask'] / median['threads']:.2f}")
    print(f"    the same, threads=1          {median['dask one thread'] * 1e3:8.1f} ms"
          f"   ratio {median['dask one thread'] / median['threads']:.2f}")
    print(f"  to_dask sums, {partitions['dask small']:4d} partitions  "
          f"{median['dask small'] * 1e3:8.1f} ms"
          f"   ratio {median['dask small'] / median['threads']:.2f}")
    added = partitions["dask small"] - partitions["dask"]
    print(f"  overhead per partition added   "
          f"{(median['dask small'] - median['dask']) / added * 1e3:8.2f} ms")
    print(f"    Dask's floor per partition   "
          f"{median['floor'] / partitions['dask small'] * 1e3:8.2f} ms (trivial partitions' sums)")
    print(f"    the package's fixed cost     {own * 1e3:8.2f} ms (read, table and sum of 100 "
          "frames)")
    whole = []
    table = []
    for _ in range(options.rounds):
        took, result = timed(lambda: ilr.read(paths[0], READER, IMU_COUNT))
        whole.append(took)
        table.append(timed(lambda: result.to_pandas())[0])
        del result
    print(f"  read of one log {statistics.median(whole) * 1e3:8.1f} ms, its to_pandas "
          f"{statistics.median(table) * 1e3:8.1f} ms")


if __name__ == "__main__":
    main()
