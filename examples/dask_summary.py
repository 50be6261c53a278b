"""Summarises a folder of logs with Dask: per log, its frames, marks, rejected runs and per-IMU
means, each log read on a worker.

On this machine, a local cluster of two worker processes is started and shut down again:

    python examples/dask_summary.py LOG_FOLDER --reader array_inertial_scan --imu-count 4

On a cluster, the same code runs against its scheduler (every worker needs imu_log_readers
installed and the logs at the same path, on a shared file system):

    python examples/dask_summary.py LOG_FOLDER --reader array_inertial_scan --imu-count 4 \\
        --scheduler tcp://scheduler-host:8786

Each worker reads its log in parts of at most --part-frames frames, so its memory stays bounded
however large the log, and sends back only the summary.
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


def summarise_log(path, reader, imu_count=None, part_frames=DEFAULT_PART_FRAMES):
    """The summary of one log: what the survey finds, and the mean of each IMU's values.

    Parameters
    ----------
    path : str
        The log.
    reader : str
        The reader's name.
    imu_count : int, optional
        For the array readers.
    part_frames : int, optional
        Frames read at a time.

    Returns
    -------
    dict
        path, frames, marks, rejected_runs, rejected_bytes, tail_bytes, first_time_stamp,
        last_time_stamp, and means: one list per IMU (unit) of its values' means over the
        frames (empty without frames).
    """
    found = ilr.info(path, reader, imu_count)
    name, units = values_per_unit(reader, imu_count)
    # Sums in float64 over parts: each part's values as they come, never the whole log at once.
    sums = np.zeros(units[0] * units[1])
    frames = 0
    for part in ilr.iter_parts(path, reader, imu_count, max_frames=part_frames, raw=False):
        values = part[name]
        sums += values.sum(axis=0, dtype=np.float64)
        frames += part.frames
    means = (sums / frames).reshape(units).tolist() if frames else []
    return {
        "path": str(path),
        "frames": found.frames,
        "marks": found.marks,
        "rejected_runs": int(found.rejected.shape[0]),
        "rejected_bytes": int(found.rejected[:, 1].sum()),
        "tail_bytes": found.tail_bytes,
        "first_time_stamp": found.first_time_stamp,
        "last_time_stamp": found.last_time_stamp,
        "means": means,
    }


def summarise_folder(client, folder, reader, imu_count=None, pattern="*.bin",
                     part_frames=DEFAULT_PART_FRAMES):
    """Summaries of the logs in a folder, one Dask task per log.

    Parameters
    ----------
    client : distributed.Client
        The cluster to run on.
    folder : str or os.PathLike
        Where the logs are.
    reader : str
        The reader's name.
    imu_count : int, optional
        For the array readers.
    pattern : str, optional
        Which files of the folder are logs (default ``*.bin``).
    part_frames : int, optional
        Frames each worker reads at a time.

    Returns
    -------
    list of dict
        ``summarise_log`` of each log, in the order of their paths.
    """
    paths = sorted(str(p) for p in Path(folder).glob(pattern))
    futures = client.map(summarise_log, paths, reader=reader, imu_count=imu_count,
                         part_frames=part_frames, pure=False)
    return client.gather(futures)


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
                        help="local workers as threads of this process instead of processes")
    parser.add_argument("--json", action="store_true", help="print the summaries as JSON")
    options = parser.parse_args(argv)

    from distributed import Client, LocalCluster

    def run(client):
        summaries = summarise_folder(client, options.folder, options.reader, options.imu_count,
                                     options.pattern, options.part_frames)
        if options.json:
            print(json.dumps(summaries))
        else:
            print_table(summaries)

    if options.scheduler:
        with Client(options.scheduler) as client:
            run(client)
    else:
        # Two workers on this machine, without the dashboard: processes talk over the loopback
        # address only, threads within this process.
        local = {"processes": False} if options.threads else {"host": "127.0.0.1"}
        with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None,
                          **local) as cluster, Client(cluster) as client:
            run(client)
    return 0


if __name__ == "__main__":
    sys.exit(main())
