"""Exports read back by other tools (h5py, numpy, scipy, pandas and Octave's load) equal the
reads, on damaged logs, whole and in ranges, in parts of any size; the errors an export raises;
and its memory on a large log."""

import json
import os
import subprocess
import sys
import warnings

import numpy as np
import pytest

import imu_log_readers as ilr
import logs
from conftest import LOG_CASES, case_id, octave_missing, run_octave_jobs
from imu_log_readers import _mat5, _ranges

h5py = pytest.importorskip("h5py")
scipy_io = pytest.importorskip("scipy.io")

SUFFIXES = {"hdf5": ".h5", "csv": ".csv", "npz": ".npz", "mat": ".mat"}
# The readers whose raw records MATLAB gives as one long row.
RAW_AS_ROW = {"array_thermal_scan", "single_float_scan"}


def mex_shape(reader, name, array):
    """An output as the MEX reader gives it: one column per frame, or one long row."""
    if array.ndim == 1:
        return array.reshape(1, -1)
    if name == "raw" and reader in RAW_AS_ROW:
        return array.reshape(1, -1)
    return array.T


def same(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def read_back(kind, out, reader, names):
    """The outputs in a file, as each format's own reader gives them, in the Python shapes."""
    if kind == "hdf5":
        with h5py.File(out, "r") as f:
            return {name: f[name][()] for name in names}, dict(f.attrs)
    if kind == "npz":
        with np.load(out) as z:
            assert sorted(z.files) == sorted(names)
            return {name: z[name] for name in names}, {}
    if kind == "mat":
        loaded = scipy_io.loadmat(out)
        assert sorted(k for k in loaded if not k.startswith("__")) == sorted(names)
        return {name: loaded[name] for name in names}, {}
    raise AssertionError(kind)


def expected_columns(reader, whole, raw):
    names = [n for n in whole.names if raw or n != "raw"]
    return names


@pytest.mark.parametrize("kind", ["hdf5", "npz", "mat"])
@pytest.mark.parametrize("raw", [False, True])
@pytest.mark.parametrize("case", LOG_CASES, ids=case_id)
def test_an_export_read_back_is_the_read(case, raw, kind, case_logs, tmp_path):
    reader, count, _ = case
    path = case_logs[case]
    whole = ilr.read(path, reader, count)
    out = tmp_path / f"out{SUFFIXES[kind]}"
    done = ilr.export(path, out, reader, count, raw=raw, part_frames=7)
    names = expected_columns(reader, whole, raw)
    assert (done.frames, done.marks, done.format, done.reader, done.imu_count) == (
        whole.frames, whole.marks, kind, reader, count)
    arrays, attributes = read_back(kind, out, reader, names)
    for name in names:
        wanted = mex_shape(reader, name, whole[name]) if kind == "mat" else whole[name]
        assert same(arrays[name], wanted), name
    if kind == "hdf5":
        assert attributes.pop("imu_count", None) == count
        assert attributes == {"reader": reader, "source": str(path), "frames": whole.frames,
                              "marks": whole.marks}
    assert sorted(os.listdir(tmp_path)) == [out.name]  # nothing left beside it


@pytest.mark.parametrize("raw", [False, True])
@pytest.mark.parametrize("case", LOG_CASES, ids=case_id)
def test_a_csv_export_is_the_table_of_the_read(case, raw, case_logs, tmp_path):
    pd = pytest.importorskip("pandas")
    reader, count, _ = case
    path = case_logs[case]
    whole = ilr.read(path, reader, count)
    out = tmp_path / "out.csv"
    ilr.export(path, out, reader, count, raw=raw, part_frames=5)
    table = whole.to_pandas(raw=raw and "raw" in whole.names)
    back = pd.read_csv(out, index_col=0)
    assert back.index.name == table.index.name
    assert list(back.columns) == list(table.columns)
    assert back.index.tolist() == table.index.tolist()
    if back.size:
        values = whole[whole.names[0]]
        if values.dtype == np.float32:
            read = back.to_numpy()[:, :values.shape[1]].astype(np.float32)
            # Every value comes back as the same float32; NaNs only as a NaN.
            nan = np.isnan(values)
            assert (np.isnan(read) == nan).all()
            assert read[~nan].tobytes() == values[~nan].tobytes()
        else:
            assert (back.to_numpy()[:, :values.shape[1]] == values).all()
        if raw and "raw" in whole.names:
            assert (back.to_numpy()[:, values.shape[1]:] == whole.raw).all()


def test_float_values_in_csv_read_back_bit_for_bit(tmp_path):
    values = np.array([0.1, -0.0, 1e-45, 3.4028235e38, -1.1754944e-38, np.inf, -np.inf,
                       16777217.0, 2.0**-149], dtype=np.float32)
    body = bytearray(31)
    frames = []
    for k in range(0, len(values), 6):
        six = np.zeros(6, dtype=">f4")
        six[: len(values[k:k + 6])] = values[k:k + 6]
        body[3:7] = k.to_bytes(4, "big")
        body[7:31] = six.tobytes()
        frames.append(logs.make_frame(body, 34))
    path = tmp_path / "floats.bin"
    path.write_bytes(b"".join(frames))
    out = tmp_path / "floats.csv"
    ilr.export(path, out, "single_float_scan")
    read = np.loadtxt(out, delimiter=",", skiprows=1)[:, 1:].astype(np.float32)
    assert read.tobytes() == ilr.single_float_scan(path).inertial.tobytes()


@pytest.mark.parametrize("kind", ["hdf5", "npz", "mat", "csv"])
@pytest.mark.parametrize("frames, time_stamps", [
    ((3, 40), None),
    ((None, 12), (2**32 - 60, 2**32 + 100)),
    (None, (2**32 - 60, 2**32 - 30)),     # before the wrap, and again after the step back
    ((100, None), None),                  # past the end: no frame
])
def test_an_export_of_a_range_is_the_read_sliced(kind, frames, time_stamps, tmp_path):
    path = tmp_path / "wrapping.bin"
    path.write_bytes(logs.wrapping_log(np.random.default_rng(8), 22))
    whole = ilr.read(path, "array_thermal_scan", 6)
    ticks = ilr.unwrap_time_stamps(whole.time_stamps).astype(np.int64)
    keep = np.ones(whole.frames, dtype=bool)
    numbers = np.arange(whole.frames)
    if frames:
        keep &= (numbers >= (frames[0] or 0)) & (numbers < (frames[1] or whole.frames))
    if time_stamps:
        keep &= (ticks >= time_stamps[0]) & (ticks <= time_stamps[1])
    out = tmp_path / f"range{SUFFIXES[kind]}"
    done = ilr.export(path, out, "array_thermal_scan", 6, frames=frames,
                      time_stamps=time_stamps, raw=True, part_frames=4)
    assert done.frames == keep.sum()
    if kind == "csv":
        if not keep.any():
            assert len(out.read_text().splitlines()) == 1  # the header line alone
            return
        read = np.loadtxt(out, delimiter=",", skiprows=1, dtype=np.int64, ndmin=2)
        assert read.shape[0] == keep.sum()
        assert read[:, 0].tolist() == ticks[keep].tolist()
        assert (read[:, 1:7] == whole.temperatures[keep]).all()
        return
    arrays, _ = read_back(kind, out, "array_thermal_scan", whole.names)
    for name in whole.names:
        wanted = whole[name][keep]
        if kind == "mat":
            wanted = mex_shape("array_thermal_scan", name, wanted)
        assert same(arrays[name], wanted), name


@pytest.mark.parametrize("frames, time_stamps", [
    (None, (2**32 - 60, 2**32 - 30)),     # twice: before the wrap and after the step back
    (None, (-2**62, 2**62)),              # every frame, wherever its stamp lies
    ((7, 30), (2**32 - 100, None)),
    (None, (0, 10)),                      # no stamp there: nothing
])
def test_a_stamp_range_is_exported_in_windows_with_the_reads_marks(frames, time_stamps,
                                                                   tmp_path, monkeypatch):
    # However wide the range, a window of part_frames frames at most is read at once, and the
    # marks are read's: those between the first and the last frame kept, counted once.
    path = tmp_path / "wrapping.bin"
    path.write_bytes(logs.wrapping_log(np.random.default_rng(4), 58, count=80))
    whole = ilr.array_inertial_scan(path, 4)
    ticks, numbers = whole.unwrapped_time_stamps, np.arange(whole.frames)
    low, high = time_stamps
    keep = (ticks >= low) & (ticks <= (2**63 - 1 if high is None else high))
    if frames:
        keep &= (numbers >= frames[0]) & (numbers < frames[1])
    kept = np.flatnonzero(keep)
    marks = 0
    if kept.size:
        marks = ilr.read(path, "array_inertial_scan", 4, frames=(kept[0], kept[-1] + 1)).marks
    if not frames:
        read = ilr.read(path, "array_inertial_scan", 4, time_stamps=time_stamps)
        assert (read.frames, read.marks) == (kept.size, marks)
    sizes = []
    real_range = _ranges._Pieces._range

    def counted(self, chosen, *args, **kwargs):
        part, size = real_range(self, chosen, *args, **kwargs)
        sizes.append(part.frames)
        return part, size

    monkeypatch.setattr(_ranges._Pieces, "_range", counted)
    out = tmp_path / "range.csv"
    done = ilr.export(path, out, "array_inertial_scan", 4, frames=frames,
                      time_stamps=time_stamps, part_frames=5)
    assert sizes and max(sizes) <= 5
    assert (done.frames, done.marks) == (kept.size, marks)
    if kept.size:
        written = np.loadtxt(out, delimiter=",", skiprows=1, dtype=np.int64, ndmin=2)
        assert written[:, 0].tolist() == ticks[kept].tolist()


WRAP = 2**32

# Ranges in the forms read takes them. The wrapping log's stamps count up by 10 from WRAP - 150
# across the wrap, step back below it and cross it again: WRAP - 60 to WRAP - 10 come twice.
READ_FORMS = [
    {"frames": slice(0, 10)},
    {"frames": slice(3, None, 1)},
    {"frames": slice(None, 5)},
    {"frames": [2, 9]},
    {"frames": (np.int64(4), np.uint8(12))},
    {"frames": (None, None)},
    {"frames": (10, 0)},                                   # empty, as the slice is
    {"frames": (5, 2**70)},                                # past the end: to the end
    {"time_stamps": (WRAP - 60.5, WRAP + 100.5)},
    {"time_stamps": (np.float64(WRAP - 45), None)},
    {"time_stamps": (-np.inf, WRAP - 30)},
    {"time_stamps": (WRAP - 50.5, WRAP - 49.5)},           # one whole tick inside, twice
    {"time_stamps": (WRAP - 50.9, WRAP - 50.1)},           # no whole tick inside
    {"time_stamps": [WRAP - 2**70, np.int64(WRAP)]},
    {"time_stamps": (2**70, None)},                        # past every stamp
    {"frames": slice(2, 30), "time_stamps": (WRAP - 100, WRAP)},
]


@pytest.mark.parametrize("form", READ_FORMS, ids=repr)
def test_export_takes_every_range_form_read_takes(form, tmp_path):
    path = tmp_path / "wrapping.bin"
    path.write_bytes(logs.wrapping_log(np.random.default_rng(8), 22))
    if len(form) == 1:
        wanted = ilr.read(path, "array_thermal_scan", 6, **form)
    else:  # read takes one range: both are the frames in the range whose stamps lie in it
        whole = ilr.read(path, "array_thermal_scan", 6)
        ticks = ilr.unwrap_time_stamps(whole.time_stamps).astype(np.int64)
        keep = np.zeros(whole.frames, dtype=bool)
        keep[form["frames"]] = True
        keep &= (ticks >= form["time_stamps"][0]) & (ticks <= form["time_stamps"][1])
        wanted = {name: whole[name][keep] for name in whole.names}
    out = tmp_path / "out.npz"
    done = ilr.export(path, out, "array_thermal_scan", 6, raw=True, part_frames=4, **form)
    with np.load(out) as z:
        for name in ("temperatures", "time_stamps", "raw"):
            assert same(z[name], wanted[name]), name
    assert done.frames == len(wanted["time_stamps"])


# Ranges read refuses: export refuses them with the same error, before the log is read.
WRONG_FORMS = [
    {"frames": slice(0, 10, 2)},
    {"frames": slice(None, None, -1)},
    {"frames": (1.5, 3)},
    {"frames": (True, 3)},
    {"frames": 5},
    {"frames": (1, 2, 3)},
    {"frames": (-1, None)},
    {"frames": (None, -5)},
    {"time_stamps": (float("nan"), 5)},
    {"time_stamps": (0, np.float32("nan"))},
    {"time_stamps": (True, 5)},
    {"time_stamps": ("zero", 5)},
    {"time_stamps": slice(1, 5)},
    {"time_stamps": [1]},
    {"time_stamps": 7},
]


@pytest.mark.parametrize("form", WRONG_FORMS, ids=repr)
def test_export_refuses_a_range_with_the_error_read_gives(form, tmp_path):
    missing = tmp_path / "missing.bin"
    with pytest.raises((TypeError, ValueError)) as by_read:
        ilr.read(missing, "array_thermal_scan", 6, **form)
    with pytest.raises(type(by_read.value)) as by_export:
        ilr.export(missing, tmp_path / "out.h5", "array_thermal_scan", 6, **form)
    assert str(by_export.value) == str(by_read.value)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("suffix", [".h5", ".npz", ".mat"])
def test_compressed_exports_read_back_the_same(suffix, case_logs, tmp_path):
    path = case_logs[("array_inertial_scan", 4, "damaged")]
    whole = ilr.array_inertial_scan(path, 4)
    plain, packed = tmp_path / f"plain{suffix}", tmp_path / f"packed{suffix}"
    ilr.export(path, plain, "array_inertial_scan", 4, raw=True)
    ilr.export(path, packed, "array_inertial_scan", 4, raw=True, compress=True, part_frames=9)
    kind = {".h5": "hdf5", ".npz": "npz", ".mat": "mat"}[suffix]
    for out in (plain, packed):
        arrays, _ = read_back(kind, out, "array_inertial_scan", whole.names)
        for name in whole.names:
            wanted = mex_shape("array_inertial_scan", name, whole[name]) if kind == "mat" \
                else whole[name]
            assert same(arrays[name], wanted), (out, name)
    if kind == "hdf5":
        with h5py.File(packed) as f:
            assert f["inertial"].compression == "gzip"


# Loads each exported file in Octave and compares it with the MEX reader's outputs on its log,
# a line of {answers} for each output.
OCTAVE_LOAD = r"""
  out = fopen ('{answers}', 'a');
  names = strsplit (names, ",");
  outputs = cell (1, numel (names));
  evalc ("[outputs{{:}}] = feval (reader, args{{:}});");
  loaded = load (file);
  hdf5 = strcmp (file(end-2:end), ".h5");
  for k = 1:numel (names)
    got = loaded.(names{{k}});
    wanted = outputs{{k}};
    if (hdf5 && isrow (wanted) && ! isempty (wanted))
      ## HDF5 keeps the Python shapes: a reader's one long row comes back as one column per
      ## frame, the same bytes in the same order.
      wanted = reshape (wanted, [], size (got, 2));
    end
    if (hdf5 && isa (wanted, "single"))
      ## Octave's load reads HDF5 floats of any width as double.
      wanted = double (wanted);
    end
    if (isfloat (wanted))
      ## Bit patterns, NaN payloads included, which isequal would not compare.
      width = {{"uint32", "uint64"}}{{1 + isa (wanted, "double")}};
      same = isequal (typecast (got(:), width), typecast (wanted(:), width));
    else
      same = isequal (got, wanted);
    end
    ok = same && strcmp (class (got), class (wanted)) && isequal (size (got), size (wanted));
    fprintf (out, "%s %s %d %s %s\n", file, names{{k}}, ok, class (got), mat2str (size (got)));
  end
  fclose (out);
"""


def test_octave_loads_hdf5_and_mat_exports_as_the_readers_return_them(case_logs, tmp_path):
    reason = octave_missing()
    if reason:
        pytest.skip(reason)
    jobs = []
    for index, case in enumerate(LOG_CASES):
        reader, count, _ = case
        path = case_logs[case]
        names = ilr.read(path, reader, count).names
        for suffix, compress in ((".h5", False), (".h5", True), (".mat", False), (".mat", True)):
            out = tmp_path / f"{index}{'z' if compress else ''}{suffix}"
            ilr.export(path, out, reader, count, raw=True, compress=compress, part_frames=6)
            jobs.append([reader, count, path, out, ",".join(names)])
    answers = tmp_path / "answers.txt"
    run_octave_jobs(tmp_path, "load_exports.m", jobs, "file, names", OCTAVE_LOAD,
                    answers=answers)
    lines = answers.read_text().splitlines()
    assert len(lines) == sum(len(job[4].split(",")) for job in jobs)
    wrong = [line for line in lines if line.split()[2] != "1"]
    assert wrong == []


def test_the_best_guess_is_taken_and_said_when_no_reader_is_given(case_logs, tmp_path):
    path = case_logs[("array_inertial_scan", 4, "cut")]
    with pytest.warns(ilr.GuessedLayoutWarning, match="as array_inertial_scan with 4 IMUs"):
        done = ilr.export(path, tmp_path / "guessed.npz")
    assert (done.reader, done.imu_count) == ("array_inertial_scan", 4)
    # A reader without its count: the best count for that reader.
    with pytest.warns(ilr.GuessedLayoutWarning, match="with 4 IMUs"):
        assert ilr.export(path, tmp_path / "n.npz", "array_inertial_scan").imu_count == 4
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ilr.export(path, tmp_path / "given.npz", "array_inertial_scan", 4)


def test_nothing_to_guess_is_a_value_error(tmp_path):
    path = tmp_path / "garbage.bin"
    path.write_bytes(bytes(range(256)) * 40)
    with pytest.raises(ValueError, match="no reader fits"):
        ilr.export(path, tmp_path / "out.h5")
    assert sorted(os.listdir(tmp_path)) == ["garbage.bin"]


def test_progress_is_told_after_each_part_up_to_the_whole_log(case_logs, tmp_path):
    path = case_logs[("record14_scan", None, "damaged")]
    told = []
    ilr.export(path, tmp_path / "out.npz", "record14_scan", part_frames=10,
               progress=lambda done, total: told.append((done, total)))
    size = path.stat().st_size
    assert len(told) == -(-ilr.record14_scan(path).frames // 10) or len(told) > 1
    assert [t for _, t in told] == [size] * len(told)
    assert [d for d, _ in told] == sorted(d for d, _ in told) and told[-1][0] == size


def test_a_failed_export_leaves_the_file_there_as_it_was(case_logs, tmp_path):
    out = tmp_path / "out.h5"
    out.write_bytes(b"old")
    with pytest.raises(FileNotFoundError):
        ilr.export(tmp_path / "missing.bin", out, "record14_scan")
    assert out.read_bytes() == b"old" and sorted(os.listdir(tmp_path)) == ["out.h5"]
    ilr.export(case_logs[("record14_scan", None, "cut")], out, "record14_scan")
    assert h5py.is_hdf5(out)


def test_an_output_that_cannot_be_written_names_the_output(case_logs, tmp_path):
    out = tmp_path / "no" / "such" / "folder.h5"
    with pytest.raises(FileNotFoundError) as raised:
        ilr.export(case_logs[("record14_scan", None, "cut")], out, "record14_scan")
    assert raised.value.filename == str(out)


def test_a_mat_output_past_its_limit_is_refused_naming_hdf5(case_logs, tmp_path, monkeypatch):
    path = case_logs[("array_inertial_scan", 255, "cut")]
    # The real limit is 2 GiB; here a variable of more than 20000 bytes is too large.
    monkeypatch.setattr(_mat5, "LARGEST_ELEMENT", 20000)
    with pytest.raises(ValueError, match=r"2 GiB.*HDF5 \(\.h5\).*h5read"):
        ilr.export(path, tmp_path / "big.mat", "array_inertial_scan", 255, part_frames=2)
    assert os.listdir(tmp_path) == []
    # A range that fits is written.
    ilr.export(path, tmp_path / "start.mat", "array_inertial_scan", 255, frames=(0, 3))


@pytest.mark.parametrize("call, error, message", [
    (lambda p, o: ilr.export(p, o + ".txt", "record14_scan"), ValueError, "cannot tell"),
    (lambda p, o: ilr.export(p, o, "record14_scan", format="xlsx"), ValueError, "unknown format"),
    (lambda p, o: ilr.export(p, o + ".csv", "record14_scan", compress=True), ValueError,
     "uncompressed"),
    (lambda p, o: ilr.export(p, o + ".h5", "record14_scan", time_stamps=(0, 9)), ValueError,
     "no time stamps"),
    (lambda p, o: ilr.export(p, o + ".h5", "record14_scan", time_stamps=(None, None)),
     ValueError, "no time stamps"),  # as read refuses it
    (lambda p, o: ilr.export(p, o + ".h5", "record14_scan", frames=(-3, None)), ValueError,
     "negative"),
    (lambda p, o: ilr.export(p, o + ".h5", "record14_scan", 4), TypeError, "takes no"),
    (lambda p, o: ilr.export(p, o + ".h5", imu_count=300), ValueError, "0 to 255"),
    (lambda p, o: ilr.export(p, o + ".h5", "record14_scan", raw=1), TypeError, "raw"),
    (lambda p, o: ilr.export(p, o + ".h5", "record14_scan", part_frames=0), ValueError, "1 or"),
    (lambda p, o: ilr.export(p, o + ".h5", "record14_scan", progress=3), TypeError, "callable"),
])
def test_wrong_export_arguments_raise_before_the_log_is_read(call, error, message, tmp_path):
    with pytest.raises(error, match=message):
        call(str(tmp_path / "missing.bin"), str(tmp_path / "out"))
    assert os.listdir(tmp_path) == []


HIDDEN_MODULE = r"""
import sys
sys.modules[{module!r}] = None   # as if it were not installed
import imu_log_readers as ilr
try:
    ilr.export({log!r}, {out!r}, "record14_scan")
except ImportError as error:
    print(error.name, "|", error)
"""


@pytest.mark.parametrize("module, suffix, extra", [
    ("h5py", ".h5", "hdf5"),
    ("pyarrow", ".parquet", "parquet"),
    ("pyarrow.parquet", ".pq", "parquet"),
])
def test_a_missing_module_is_named_with_its_extra_before_the_log_is_read(module, suffix, extra,
                                                                         tmp_path):
    # The log does not exist: the missing module is found first.
    code = HIDDEN_MODULE.format(module=module, log=str(tmp_path / "missing.bin"),
                                out=str(tmp_path / f"out{suffix}"))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    name, message = done.stdout.strip().split(" | ")
    assert name == module or name == "pyarrow.parquet"
    assert f"imu_log_readers[{extra}]" in message and "export needs" in message
    assert os.listdir(tmp_path) == []


PEAK_MEMORY = r"""
import json, resource, sys
import numpy as np
import imu_log_readers as ilr
import h5py
try:
    import pyarrow.parquet
except ImportError:  # Parquet's case is skipped
    pass
log, out, kind = sys.argv[1:4]
ilr.read(log, "array_inertial_scan", 4, max_frames=10)   # everything loaded, nothing kept
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
ilr.export(log, out, "array_inertial_scan", 4, raw=True, part_frames=20000)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps([before * 1024, after * 1024]))
"""


@pytest.mark.skipif(os.environ.get("IMU_LOG_READERS_SANITIZED") == "1",
                    reason="a sanitizer's runtime holds on to freed memory")
@pytest.mark.parametrize("suffix", [".h5", ".npz", ".csv", ".mat", ".parquet"])
def test_an_export_takes_the_memory_of_its_parts_not_of_the_log(suffix, tmp_path):
    if suffix == ".parquet":
        pytest.importorskip("pyarrow.parquet")
    # 96 MiB of log: its outputs with raw records take about as much again. Parts of 20000
    # frames take about 1.1 MiB of outputs each.
    path = tmp_path / "large.bin"
    frames = (96 << 20) // 58
    with open(path, "wb") as f:
        rng = np.random.default_rng(4)
        for first in range(0, frames, 1 << 18):
            count = min(1 << 18, frames - first)
            f.write(logs.clean_log_fast(rng, 58, count, first_stamp=10 * first))
    out = tmp_path / f"large{suffix}"
    done = subprocess.run([sys.executable, "-c", PEAK_MEMORY, str(path), str(out), suffix],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    before, after = json.loads(done.stdout)
    growth = after - before
    assert growth < (24 << 20), f"peak memory grew by {growth / 2**20:.1f} MiB"


def test_csv_text_is_the_text_python_formats_bit_for_bit():
    # The core formats CSV's numbers; the text is what "%d", "%.9g" and "%r" write, over float32
    # bit patterns of every kind (NaN payloads and signalling NaNs too) and int64's ends.
    from imu_log_readers import _core

    rng = np.random.default_rng(11)
    rows = 20000
    floats = rng.integers(0, 2**32, (rows, 3), dtype=np.uint64).astype(np.uint32).view(np.float32)
    floats[:8, 0] = np.array([0.0, -0.0, np.inf, -np.inf, 1e-45, 0.1, 16777217, 3.4028235e38],
                             dtype=np.float32)
    stamps = rng.integers(-2**63, 2**63 - 1, rows, dtype=np.int64, endpoint=True)
    stamps[:2] = [-2**63, 2**63 - 1]
    seconds = rng.random(rows) * 10.0 ** rng.integers(-7, 19, rows)
    seconds[:6] = [0.0, 1e-5, 1e-4, 1e16, 1e15, 2.5]
    raw = rng.integers(0, 256, (rows, 2), dtype=np.uint8)
    columns = [(stamps, False), (seconds, True), (floats, False), (raw, False)]
    buffer = np.empty(rows * _core.csv_row_bound(columns), dtype=np.uint8)
    cells = np.empty((rows, 7), dtype=object)
    cells[:, 0], cells[:, 1], cells[:, 5:] = stamps, seconds, raw
    with np.errstate(invalid="ignore"):
        cells[:, 2:5] = floats
    wanted = ("%d,%r,%.9g,%.9g,%.9g,%d,%d\n" * rows) % tuple(cells.ravel().tolist())
    for threads in (1, 5):
        written = _core.format_csv(columns, 0, rows, buffer, threads)
        assert buffer[:written].tobytes().decode("ascii") == wanted


# A log of 40,000 frames of 4 IMUs (2.2 MiB) whose exports take 3 to 5 MiB.
FULL_FRAMES = 40000


@pytest.fixture(scope="module")
def export_log(tmp_path_factory):
    path = tmp_path_factory.mktemp("export_log") / "log.bin"
    path.write_bytes(logs.clean_log_fast(np.random.default_rng(9), 58, FULL_FRAMES))
    return path


def full_disk_limit(export_log, kind, where, tmp_path):
    """A file size limit at `where` ("start" or "end") of the export's whole size."""
    whole = tmp_path / f"whole{SUFFIXES[kind]}"
    ilr.export(export_log, whole, "array_inertial_scan", 4, raw=True)
    size = whole.stat().st_size
    whole.unlink()
    return 4096 if where == "start" else size - 64


def limited(limit):
    """Runs a child with files limited to `limit` bytes: a write past it fails with EFBIG, as
    one onto a full disk fails with ENOSPC."""
    def start():
        import resource
        import signal

        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return start


# Run first in the children: as on a system without posix_fallocate (macOS), where HDF5 meets
# the full disk itself, and the space of the file it could not write, emptied, lets it end.
# (Under a file size limit it cannot end: only a real full disk is such a case.)
NO_SPACE_TAKEN = "import os; del os.posix_fallocate\n"

EXPORT_FAILING = r"""
import json, sys
import imu_log_readers as ilr
try:
    ilr.export(sys.argv[1], sys.argv[2], "array_inertial_scan", 4, raw=True)
except Exception as error:
    print(json.dumps([type(error).__name__, getattr(error, "errno", None),
                      getattr(error, "filename", None)]))
"""


def assert_a_full_disk_fails_cleanly(export_log, out, folder, preexec, errors, prelude=""):
    """The API's OSError naming `out`, and the command's exit 1 with one line, each leaving the
    folder as it was (`out` holding b"old") and the process ending of itself; `prelude` run
    first in each."""
    out.write_bytes(b"old")
    before = sorted(os.listdir(folder))
    done = subprocess.run([sys.executable, "-c", prelude + EXPORT_FAILING, str(export_log),
                           str(out)],
                          capture_output=True, text=True, timeout=120, preexec_fn=preexec)
    assert done.returncode == 0, done.stderr
    name, code, filename = json.loads(done.stdout)
    assert (name, filename) == ("OSError", str(out)) and code in errors, done.stdout
    assert sorted(os.listdir(folder)) == before and out.read_bytes() == b"old"
    command_line = prelude + "from imu_log_readers._cli import main\nraise SystemExit(main())\n"
    command = [sys.executable, "-c", command_line, "export", str(export_log), str(out),
               "--reader", "array_inertial_scan", "--imu-count", "4", "--raw"]
    done = subprocess.run(command, capture_output=True, text=True, timeout=120,
                          preexec_fn=preexec)
    assert (done.returncode, done.stdout) == (1, ""), done.stderr
    assert done.stderr.count("\n") == 1 and done.stderr.startswith(
        f"imu-log: cannot write {out}: "), done.stderr
    assert sorted(os.listdir(folder)) == before and out.read_bytes() == b"old"


@pytest.mark.parametrize("where", ["start", "end"])
@pytest.mark.parametrize("kind", ["hdf5", "npz", "mat", "csv"])
def test_an_export_past_the_file_size_limit_fails_cleanly(kind, where, export_log, tmp_path):
    import errno

    out = tmp_path / f"out{SUFFIXES[kind]}"
    limit = full_disk_limit(export_log, kind, where, tmp_path)
    assert_a_full_disk_fails_cleanly(export_log, out, tmp_path, limited(limit),
                                     (errno.EFBIG, errno.ENOSPC))


@pytest.fixture
def small_disk(tmp_path):
    """A tmpfs of 2 MiB mounted at tmp_path/disk, for root; skipped where it cannot be."""
    disk = tmp_path / "disk"
    disk.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", str(disk)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        pytest.skip(f"no tmpfs can be mounted here: {done.stderr.strip()}")
    yield disk
    subprocess.run(["umount", str(disk)], check=True)


@pytest.mark.parametrize("taken", [0, 256 << 10, 1 << 20, 1900 << 10])
@pytest.mark.parametrize("kind, prelude", [("hdf5", ""), ("hdf5", NO_SPACE_TAKEN), ("npz", ""),
                                           ("mat", ""), ("csv", "")],
                         ids=["hdf5", "hdf5 without posix_fallocate", "npz", "mat", "csv"])
def test_an_export_onto_a_full_disk_fails_cleanly(kind, prelude, taken, export_log, small_disk):
    import errno

    # A file of `taken` bytes leaves the rest of the 2 MiB for the export, which needs more.
    (small_disk / "taken").write_bytes(bytes(taken))
    assert_a_full_disk_fails_cleanly(export_log, small_disk / f"out{SUFFIXES[kind]}",
                                     small_disk, None, (errno.ENOSPC,), prelude)


STOPPED_MIDWAY = r"""
import sys, time
import imu_log_readers as ilr

def stop(done, total):
    print(done, flush=True)
    time.sleep(120)   # killed here, parts written and more to come

ilr.export(sys.argv[1], sys.argv[2], "array_inertial_scan", 4, raw=True, part_frames=5000,
           progress=stop)
"""


@pytest.mark.parametrize("old", [b"old", None])
@pytest.mark.parametrize("kind", ["hdf5", "npz", "mat", "csv"])
def test_an_export_killed_midway_leaves_the_target_as_it_was(kind, old, export_log, tmp_path):
    import signal

    out = tmp_path / f"out{SUFFIXES[kind]}"
    if old is not None:
        out.write_bytes(old)
    child = subprocess.Popen([sys.executable, "-c", STOPPED_MIDWAY, str(export_log), str(out)],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert int(child.stdout.readline()) > 0
    finally:
        child.send_signal(signal.SIGKILL)
        child.wait(timeout=60)
        child.stdout.close()
    assert out.read_bytes() == old if old is not None else not out.exists()
    left = sorted(set(os.listdir(tmp_path)) - {out.name})
    assert left and all(name.startswith(".") for name in left)  # the killed export's own
    # A later export takes none of them, whatever it finds under its own temporary names.
    planted = tmp_path / f".{out.name}.{os.getpid()}.0.part"
    planted.write_bytes(b"stale")
    ilr.export(export_log, out, "array_inertial_scan", 4, raw=True)
    whole = ilr.read(export_log, "array_inertial_scan", 4)
    if kind == "csv":
        assert len(out.read_text().splitlines()) == whole.frames + 1
    else:
        arrays, _ = read_back(kind, out, "array_inertial_scan", whole.names)
        assert arrays["time_stamps"].ravel().tobytes() == whole.time_stamps.tobytes()
    assert sorted(set(os.listdir(tmp_path)) - {out.name}) == sorted(left + [planted.name])
    assert planted.read_bytes() == b"stale"


def _no_space_taking(*arguments):
    import errno

    raise OSError(errno.EOPNOTSUPP, "not on this file system")


@pytest.mark.parametrize("fallocate", [_no_space_taking, None], ids=["refused", "missing"])
def test_hdf5_where_no_space_can_be_taken_ahead_is_the_same_file(fallocate, export_log,
                                                                 tmp_path, monkeypatch):
    # HDF5 files take their space before HDF5 writes; a file system that cannot (or a system
    # without posix_fallocate, as macOS) gets the same bytes, the space left to HDF5.
    ilr.export(export_log, tmp_path / "taken.h5", "array_inertial_scan", 4, raw=True,
               part_frames=7000)
    if fallocate is None:
        monkeypatch.delattr(os, "posix_fallocate")
    else:
        monkeypatch.setattr(os, "posix_fallocate", fallocate)
    ilr.export(export_log, tmp_path / "left.h5", "array_inertial_scan", 4, raw=True,
               part_frames=7000)
    assert (tmp_path / "left.h5").read_bytes() == (tmp_path / "taken.h5").read_bytes()


COMPRESSED_UNDER_A_LIMIT = r"""
import sys
import imu_log_readers as ilr
ilr.export(sys.argv[1], sys.argv[2], "array_inertial_scan", 4, raw=True, compress=True,
           part_frames=20000)
"""


def test_a_compressed_hdf5_export_that_fits_is_not_refused_for_its_plain_size(tmp_path):
    # 200,000 frames of zeros but their stamps: 20 MB of outputs that gzip to a small file,
    # written under a file size limit of 8 MiB, the space taken ahead only a part at a time.
    count = 200000
    frames = np.zeros((count, 58), dtype=np.uint8)
    frames[:, 0] = 0xAA
    stamps = np.arange(count, dtype=np.uint64) * 10
    frames[:, 4:8] = stamps.astype(">u4").view(np.uint8).reshape(count, 4)
    total = frames[:, :56].sum(axis=1, dtype=np.uint64) % 65536
    frames[:, 56], frames[:, 57] = total >> 8, total & 0xFF
    path = tmp_path / "zeros.bin"
    path.write_bytes(frames.tobytes())
    out = tmp_path / "out.h5"
    done = subprocess.run([sys.executable, "-c", COMPRESSED_UNDER_A_LIMIT, str(path), str(out)],
                          capture_output=True, text=True, timeout=120,
                          preexec_fn=limited(8 << 20))
    assert done.returncode == 0, done.stderr
    assert out.stat().st_size < (8 << 20)
    arrays, _ = read_back("hdf5", out, "array_inertial_scan", ["inertial", "raw"])
    whole = ilr.read(path, "array_inertial_scan", 4, raw=True)
    assert whole.frames == count
    assert same(arrays["inertial"], whole.inertial) and same(arrays["raw"], whole.raw)
