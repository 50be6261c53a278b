"""Shared fixtures: the table of logs every reader is tested on, and the Octave readers' outputs
for the same logs, from the MEX files of the main build.

IMU_LOG_READERS_MEX names the folder of the built MEX files (build/mex); the tests that compare
with Octave skip, saying why, when it or octave-cli is missing.
"""

import os
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import logs

# (reader, IMU count) pairs: the frame lengths at the ends of the range and in between, and a
# length the float reader shares (34 = 12 * 2 + 10 = 2 * 12 + 10).
READER_CASES = [
    ("array_inertial_scan", 0),
    ("array_inertial_scan", 1),
    ("array_inertial_scan", 4),
    ("array_inertial_scan", 255),
    ("array_thermal_scan", 1),
    ("array_thermal_scan", 12),
    ("single_float_scan", None),
    ("record14_scan", None),
]

LOG_CASES = [(reader, count, kind) for reader, count in READER_CASES for kind in logs.LOG_KINDS]


def pytest_configure(config):
    config.addinivalue_line("markers", "slow: a test of a large log, bounded in time; it runs in "
                                       "the suite (-m 'not slow' leaves it out)")


def case_id(case):
    reader, count, kind = case
    return f"{reader}-{count}-{kind}" if count is not None else f"{reader}-{kind}"


@pytest.fixture(scope="session")
def log_folder(tmp_path_factory):
    return tmp_path_factory.mktemp("logs")


@pytest.fixture(scope="session")
def case_logs(log_folder):
    """case -> path of its log, every log written once per session."""
    paths = {}
    for index, case in enumerate(LOG_CASES):
        reader, count, kind = case
        rng = np.random.default_rng(1000 + index)
        path = log_folder / f"{case_id(case)}.bin"
        path.write_bytes(logs.LOG_KINDS[kind](rng, logs.frame_length(reader, count)))
        paths[case] = path
    return paths


def mex_folder():
    folder = os.environ.get("IMU_LOG_READERS_MEX", "")
    return Path(folder) if folder else None


def octave_missing():
    """Why the Octave comparison cannot run here, or None."""
    if shutil.which("octave-cli") is None:
        return "octave-cli is not installed"
    folder = mex_folder()
    if folder is None:
        return "IMU_LOG_READERS_MEX (the built MEX folder, build/mex) is not set"
    if not (folder / "array_inertial_scan.mex").exists():
        return f"no MEX files in {folder}: build the project first"
    return None


# An Octave script that runs BODY once for each line of {jobs}, in one session: each line's
# tab-separated fields are the reader, its IMU count (empty for none), the log, then FIELDS,
# those of the script's own; `args` holds the reader's arguments.
OCTAVE_JOBS = r"""
addpath ('{mex}');
fid = fopen ('{jobs}');
while (true)
  job = fgetl (fid);
  if (! ischar (job))
    break;
  end
  parts = strsplit (job, "\t", "CollapseDelimiters", false);
  [reader, count, log, FIELDS] = parts{{:}};
  args = {{log}};
  if (! isempty (count))
    args{{end+1}} = uint8 (str2double (count));
  end
BODY
end
fclose (fid);
"""


def run_octave_jobs(folder, name, jobs, fields, body, **values):
    """Runs `body` on each job in one octave-cli, as the script `name` in `folder`.

    `jobs` are lists of fields: reader, IMU count (None for none), log path, then one for each
    name in `fields` (Octave's list of them, "a, b"); `body` is the Octave code of one job, its
    braces doubled, and `values` fill its other {fields}.
    """
    lines = ["\t".join("" if field is None else str(field) for field in job) for job in jobs]
    (folder / "jobs.txt").write_text("\n".join(lines) + "\n")
    script = folder / name
    text = OCTAVE_JOBS.replace("FIELDS", fields).replace("BODY", body.strip("\n"))
    script.write_text(text.format(mex=mex_folder(), jobs=folder / "jobs.txt", **values))
    subprocess.run(["octave-cli", "--no-history", "--norc", "--quiet", str(script)], check=True,
                   stdin=subprocess.DEVNULL, timeout=600)


# One reader's call: each output's bytes to PREFIX.s, the marks it printed to PREFIX.marks.
READER_OUTPUTS = r"""
  nout = 3;
  if (strcmp (reader, "record14_scan"))
    nout = 1;
  end
  out = cell (1, nout);
  printed = evalc ("[out{{:}}] = feval (reader, args{{:}});");
  for s = 1:nout
    f = fopen (sprintf ("%s.%d", prefix, s), "wb");
    fwrite (f, typecast (out{{s}}(:), "uint8"), "uint8");
    fclose (f);
  end
  f = fopen ([prefix ".marks"], "w");
  fprintf (f, "%d", sum (printed == "*"));
  fclose (f);
"""


def run_octave_readers(jobs, folder):
    """Runs the Octave readers on (reader, count, log path) jobs in one octave-cli; returns, per
    job, the bytes of each output in order and the count of marks printed."""
    folder.mkdir(parents=True, exist_ok=True)
    run_octave_jobs(folder, "run_readers.m",
                    [(reader, count, path, folder / str(index))
                     for index, (reader, count, path) in enumerate(jobs)],
                    "prefix", READER_OUTPUTS)
    results = []
    for index, (reader, _, _) in enumerate(jobs):
        nout = 1 if reader == "record14_scan" else 3
        outputs = [(folder / f"{index}.{s}").read_bytes() for s in range(1, nout + 1)]
        marks = int((folder / f"{index}.marks").read_text())
        results.append((outputs, marks))
    return results


@pytest.fixture(scope="session")
def octave_outputs(case_logs, tmp_path_factory):
    """case -> (bytes of each Octave output, marks printed), for every log case."""
    reason = octave_missing()
    if reason:
        pytest.skip(reason)
    jobs = [(reader, count, case_logs[(reader, count, kind)]) for reader, count, kind in LOG_CASES]
    results = run_octave_readers(jobs, tmp_path_factory.mktemp("octave"))
    return dict(zip(LOG_CASES, results))
