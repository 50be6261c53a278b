"""The Dask recipe in examples/, run as a user runs it, on a local cluster of two workers."""

import json
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import imu_log_readers as ilr
import logs

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "dask_summary.py"


@pytest.mark.parametrize("workers", ["processes", "threads"])
def test_the_dask_summary_of_a_folder_matches_reads_of_each_log(workers, tmp_path):
    pytest.importorskip("distributed")
    rng = np.random.default_rng(11)
    for k in range(5):
        (tmp_path / f"log{k}.bin").write_bytes(logs.damaged_log(rng, 34, 60 + 20 * k))
    (tmp_path / "notes.txt").write_text("not a log")
    command = [sys.executable, str(EXAMPLE), str(tmp_path), "--reader", "array_inertial_scan",
               "--imu-count", "2", "--part-frames", "7", "--json"]
    if workers == "threads":
        command.append("--threads")
    done = subprocess.run(command, capture_output=True, text=True, timeout=300,
                          stdin=subprocess.DEVNULL)
    assert done.returncode == 0, done.stderr
    summaries = json.loads(done.stdout.splitlines()[-1])
    assert [Path(s["path"]).name for s in summaries] == [f"log{k}.bin" for k in range(5)]
    for s in summaries:
        whole = ilr.array_inertial_scan(s["path"], 2)
        found = ilr.info(s["path"], "array_inertial_scan", 2)
        assert (s["frames"], s["marks"]) == (whole.frames, whole.marks)
        assert (s["rejected_runs"], s["rejected_bytes"]) == (
            len(found.rejected), found.rejected[:, 1].sum())
        assert (s["first_time_stamp"], s["last_time_stamp"]) == tuple(
            whole.time_stamps[[0, -1]].tolist())
        means = whole.inertial.reshape(whole.frames, 2, 6).mean(axis=0, dtype=np.float64)
        assert np.allclose(s["means"], means, rtol=0, atol=1e-9)
