"""Summarises a folder of logs with Dask: per log, its frames, marks, rejected runs and per-IMU
means, the logs planned into parts and read on the workers (imu_log_readers.to_dask).

On this machine, a local cluster of two worker processes is started and shut down again:

    python examples/dask_summary.py LOG_FOLDER --reader array_inertial_scan --imu-count 4

On a cluster, the same code runs against its scheduler (every worker needs imu_log_readers
installed and the logs at the same path, on a shared file system):

    python examples/dask_summary.py LOG_FOLDER --reader array_inertial_scan --imu-count 4 \\
        --scheduler tcp://scheduler-host:8786

Each partition is a planned part of about --part-frames frames, so a worker's memory stays
bounded however large the log, and only the surveys and the means come back.
"""

import argparse
import json
import sys
from pathlib import Path

import numpy as np

import imu_log_readers as ilr

DEFAULT_PART_FRAMES = 1_000_000


def values_per_unit(reader, imu_count):
    """How a reader's first output splits into units (IMUs) for the means.

    Parameters
    ----------
    reader : str
        The reader's name.
    imu_count : int or None
        The IMU count of the array readers.

    Returns
    -------
    tuple
        The output's name and (units, values per unit).
    """
    if reader == "array_inertial_scan":
        return "inertial", (imu_count, 6)  # six channels per IMU
    if reader == "array_thermal_scan":
        return "temperatures", (imu_count, 1)
    if reader == "single_float_scan":
        return "inertial", (1, 6)
    return "records", (1, 14)


def summarise_folder(folder, reader, imu_count=None, pattern="*.bin",
                     part_frames=DEFAULT_PART_FRAMES):
    """Summaries of the logs in a folder: each log's survey and its values' means, on the
    active cluster's workers (``info`` per log, and ``to_dask`` over planned parts of each).

    Parameters
    ----------
    folder : str or os.PathLike
        Where the logs are.
    reader : str
        The reader's name.
    imu_count : int, optional
        For the array readers.
    pattern : str, optional
        Which files of the folder are logs (default ``*.bin``).
    part_frames : int, optional
        About this many frames per partition.

    Returns
    -------
    list of dict
        Per log, in the order of their paths: path, frames, marks, rejected_runs,
        rejected_bytes, tail_bytes, first_time_stamp, last_time_stamp, and means: one list per
        IMU (unit) of its values' means (empty without frames).
    """
    import dask

    paths = sorted(str(p) for p in Path(folder).glob(pattern))
    surveys = dask.compute(*[dask.delayed(ilr.info, pure=False)(p, reader, imu_count)
                             for p in paths])
    # Each survey tells its log's frame length, which sizes the partitions.
    means = dask.compute(*[ilr.to_dask([p], reader, imu_count,
                                       part_bytes=part_frames * found.frame_length).mean()
                           for p, found in zip(paths, surveys)])
    units = values_per_unit(reader, imu_count)[1]
    return [{
        "path": path,
        "frames": found.frames,
        "marks": found.marks,
        "rejected_runs": int(found.rejected.shape[0]),
        "rejected_bytes": int(found.rejected[:, 1].sum()),
        "tail_bytes": found.tail_bytes,
        "first_time_stamp": found.first_time_stamp,
        "last_time_stamp": found.last_time_stamp,
        "means": mean.to_numpy().reshape(units).tolist() if found.frames else [],
    } for path, found, mean in zip(paths, surveys, means)]


def print_table(summaries, out=sys.stdout):
    """Prints the summaries as a table, each log's means under it, and the totals.

    Parameters
    ----------
    summaries : list of dict
        As ``summarise_folder`` returns them.
    out : file, optional
        Where to print (default: standard output).
    """
    columns = ["frames", "marks", "rejected_runs", "rejected_bytes", "tail_bytes"]
    print("log".ljust(40) + "".join(c.rjust(16) for c in columns), file=out)
    for s in summaries:
        print(Path(s["path"]).name.ljust(40) + "".join(str(s[c]).rjust(16) for c in columns),
              file=out)
        for unit, means in enumerate(s["means"]):
            print(f"  IMU {unit}: " + " ".join(f"{m:10.2f}" for m in means), file=out)
    total = {c: sum(s[c] for s in summaries) for c in columns}
    print("all logs".ljust(40) + "".join(str(total[c]).rjust(16) for c in columns), file=out)


def main(argv=None):
    """Runs the summary from the command line; see the module's docstring.

    Parameters
    ----------
    argv : list of str, optional
        The arguments (default: sys.argv[1:]).

    Returns
    -------
    int
        The exit status.
    """
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--reader", default="array_inertial_scan", choices=ilr.READER_NAMES)
    parser.add_argument("--imu-count", type=int, default=None)
    parser.add_argument("--pattern", default="*.bin")
    parser.add_argument("--part-frames", type=int, default=DEFAULT_PART_FRAMES)
    parser.add_argument("--scheduler", help="address of a running cluster's scheduler")
    parser.add_argument("--threads", action="store_true",
                        help="Dask's threads in this process instead of a cluster of processes")
    parser.add_argument("--json", action="store_true", help="print the summaries as JSON")
    options = parser.parse_args(argv)

    import dask
    from distributed import Client, LocalCluster

    def run():
        summaries = summarise_folder(options.folder, options.reader, options.imu_count,
                                     options.pattern, options.part_frames)
        if options.json:
            print(json.dumps(summaries))
        else:
            print_table(summaries)

    if options.scheduler:
        with Client(options.scheduler):
            run()
    elif options.threads:
        with dask.config.set(scheduler="threads", num_workers=2):
            run()
    else:
        # Two worker processes on this machine, talking over the loopback address only, without
        # the dashboard.
        with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None,
                          host="127.0.0.1") as cluster, Client(cluster):
            run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
