"""A log's description (LOG.imu-log.json): written by describe, then every function and command
reads the log as it says when no reader or IMU count is given, before any guess, and says so;
scaled values only when asked."""

import json
import subprocess
import warnings
from pathlib import Path

import numpy as np
import pytest

import imu_log_readers as ilr
import logs
from conftest import octave_missing
from imu_log_readers._cli import main


@pytest.fixture
def described(tmp_path):
    """A damaged log of 2 IMUs (34-byte frames, which single_float_scan reads as well, so a
    guess may take either), described as what it is."""
    rng = np.random.default_rng(26)
    path = tmp_path / "run.bin"
    length = logs.frame_length("array_inertial_scan", 2)
    path.write_bytes(logs.clean_log_fast(rng, length, 300) + b"\xaa\x01\x02"
                     + logs.clean_log_fast(rng, length, 200, first_stamp=4000))
    ilr.describe(path, "array_inertial_scan", 2, tick_hz=1000.0,
                 names=["ax", "ay", "az", "gx", "gy", "gz"], units=["g"] * 3 + ["dps"] * 3,
                 scale=[0.001] * 3 + [0.1] * 3, offset=[0, 0, 1, 0, 0, 0])
    return path


def _same(a, b):
    if isinstance(a, (ilr.Result, ilr.Part)):
        assert a.names == b.names and a.marks == b.marks and a.first_frame == b.first_frame
        for name in a.names:
            np.testing.assert_array_equal(a[name], b[name])
    elif isinstance(a, list):
        assert len(a) == len(b)
        for x, y in zip(a, b):
            _same(x, y)
    elif isinstance(a, np.ndarray):
        np.testing.assert_array_equal(a, b)
    else:
        assert repr(a) == repr(b)


# Each call without the layout, and the same call given it.
CALLS = {
    "array_inertial_scan": (lambda p: ilr.array_inertial_scan(p),
                            lambda p: ilr.array_inertial_scan(p, 2)),
    "info": (lambda p: ilr.info(p), lambda p: ilr.info(p, "array_inertial_scan", 2)),
    "info, reader given": (lambda p: ilr.info(p, "array_inertial_scan"),
                           lambda p: ilr.info(p, "array_inertial_scan", 2)),
    "read, part": (lambda p: ilr.read(p, max_frames=100),
                   lambda p: ilr.read(p, "array_inertial_scan", 2, max_frames=100)),
    "read, range": (lambda p: ilr.read(p, frames=(250, 320)),
                    lambda p: ilr.read(p, "array_inertial_scan", 2, frames=(250, 320))),
    "iter_parts": (lambda p: list(ilr.iter_parts(p, max_frames=128)),
                   lambda p: list(ilr.iter_parts(p, "array_inertial_scan", 2, max_frames=128))),
    "LogReader": (lambda p: ilr.LogReader(p, max_frames=1000).read(),
                  lambda p: ilr.LogReader(p, "array_inertial_scan", 2, max_frames=1000).read()),
    "summary": (lambda p: ilr.summary(p).as_dict(),
                lambda p: ilr.summary(p, "array_inertial_scan", 2).as_dict()),
    "index": (lambda p: ilr.index(p).block_frames,
              lambda p: ilr.index(p, "array_inertial_scan", 2).block_frames),
    "plan_parts": (lambda p: ilr.plan_parts(p, part_bytes=4096),
                   lambda p: ilr.plan_parts(p, "array_inertial_scan", 2, part_bytes=4096)),
    "envelope": (lambda p: ilr.envelope(p, bins=7).maximum,
                 lambda p: ilr.envelope(p, "array_inertial_scan", 2, bins=7).maximum),
    "read_many": (lambda p: ilr.read_many([p, p]),
                  lambda p: ilr.read_many([p, p], "array_inertial_scan", 2)),
}


@pytest.mark.parametrize("name", CALLS)
def test_calls_without_the_layout_read_as_the_description_says(name, described):
    bare, given = CALLS[name]
    with pytest.warns(ilr.DescribedLayoutWarning, match="as its description .*run.bin.imu-log"):
        found = bare(described)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        expected = given(described)
    _same(found, expected)


def test_export_takes_the_description_before_the_guess(described, tmp_path):
    out = tmp_path / "out.npz"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        done = ilr.export(described, out)
    kinds = {type(w.message) for w in caught}
    assert ilr.DescribedLayoutWarning in kinds and ilr.GuessedLayoutWarning not in kinds
    assert (done.reader, done.imu_count, done.frames) == ("array_inertial_scan", 2, 500)


def test_a_reader_other_than_the_described_one_leaves_it_out(described):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        found = ilr.info(described, "single_float_scan")
    assert found.frame_length == 34
    with pytest.raises(TypeError, match="needs imu_count"):
        ilr.info(described, "array_thermal_scan")


def test_scaled_values_only_when_asked(described):
    pytest.importorskip("pandas")
    result = ilr.array_inertial_scan(described, 2)
    raw = result.to_pandas()
    assert (raw.dtypes == np.int16).all() and list(raw.columns)[:2] == ["imu0_0", "imu0_1"]
    scaled = result.to_pandas(scaled=True)
    assert list(scaled.columns)[:3] == ["imu0_ax", "imu0_ay", "imu0_az"]
    scale = np.tile([0.001] * 3 + [0.1] * 3, 2)
    offset = np.tile([0, 0, 1.0, 0, 0, 0], 2)
    np.testing.assert_array_equal(scaled.to_numpy(), result.inertial * scale + offset)
    part = ilr.read(described, "array_inertial_scan", 2, frames=(10, 20))
    np.testing.assert_array_equal(part.to_pandas(scaled=True).to_numpy(),
                                  part.inertial * scale + offset)
    made = ilr.Result(["inertial", "time_stamps"], [result.inertial, result.time_stamps], 0,
                      reader="array_inertial_scan")
    with pytest.raises(ValueError, match="needs the log's description"):
        made.to_pandas(scaled=True)
    assert made.to_pandas(scaled=ilr.description(described)).shape == scaled.shape
    with pytest.raises(ValueError, match="not of these frames"):
        ilr.Result(["inertial"], [result.inertial[:, :6]], 0,
                   reader="array_inertial_scan").to_pandas(scaled=ilr.description(described))


def test_exports_write_values_in_units_only_when_asked(described, tmp_path, capsys):
    raw = ilr.export(described, tmp_path / "raw.npz", "array_inertial_scan", 2)
    with np.load(raw.out) as written:
        inertial = written["inertial"]
    assert inertial.dtype == np.int16
    assert main(["export", str(described), str(tmp_path / "units.npz"), "--scaled"]) == 0
    capsys.readouterr()
    with np.load(tmp_path / "units.npz") as written:
        units = written["inertial"]
    scale = np.tile([0.001] * 3 + [0.1] * 3, 2)
    offset = np.tile([0, 0, 1.0, 0, 0, 0], 2)
    np.testing.assert_array_equal(units, inertial * scale + offset)


@pytest.mark.parametrize("fields, message", [
    ({"names": ["a", "b"]}, "names must give 12 or 6 entries"),
    ({"scale": [1.0, float("nan")] + [1.0] * 4}, "not a finite number"),
    ({"names": ["a"] * 6}, "names must differ"),
    ({"tick_hz": 0}, "tick_hz should be a positive"),
])
def test_describe_refuses_what_cannot_describe_the_log(fields, message, tmp_path):
    with pytest.raises(ValueError, match=message):
        ilr.describe(tmp_path / "x.bin", "array_inertial_scan", 2, **fields)
    assert not (tmp_path / "x.bin.imu-log.json").exists()


@pytest.mark.parametrize("text, reason", [
    ("{", "no JSON object"), ("[]", "no JSON object"),
    ('{"imu_log_description": 1}', "names no reader"),
    ('{"imu_log_description": 2, "reader": "record14_scan"}', "not 1"),
    ('{"imu_log_description": 1, "reader": "array_inertial_scan"}', "has no imu_count")])
def test_a_broken_description_is_an_error_naming_it(text, reason, described):
    (described.parent / "run.bin.imu-log.json").write_text(text)
    with pytest.raises(ValueError, match=f"run.bin.imu-log.json is no description.*{reason}"):
        ilr.info(described)
    with pytest.raises(ValueError, match="run.bin.imu-log.json is no description"):
        ilr.description(described)
    # A layout given leaves the description unread.
    assert ilr.info(described, "array_inertial_scan", 2).frames == 500


def test_a_description_of_the_wrong_channels_is_refused_where_they_are_used(described):
    (described.parent / "run.bin.imu-log.json").write_text(
        '{"imu_log_description": 1, "reader": "array_inertial_scan", "imu_count": 2, '
        '"names": ["a"]}')
    with pytest.warns(ilr.DescribedLayoutWarning):
        assert ilr.info(described).frames == 500
    with pytest.raises(ValueError, match="names must list 12 entries"):
        ilr.description(described)


def test_imu_log_describe_then_commands_without_the_layout(described, capsys, tmp_path):
    log = tmp_path / "other.bin"
    log.write_bytes(described.read_bytes())
    code = main(["describe", str(log), "--reader", "array_inertial_scan", "--imu-count", "2",
                 "--tick-hz", "500", "--units", "g,g,g,dps,dps,dps", "--scale", "0.5"])
    out, err = capsys.readouterr()
    assert code == 0, err
    written = json.loads((tmp_path / "other.bin.imu-log.json").read_text())
    assert written["reader"] == "array_inertial_scan" and written["imu_count"] == 2
    assert written["tick_hz"] == 500 and written["units"][3] == "dps"
    assert written["scale"] == [0.5] * 12
    assert main(["describe", str(log), "--json"]) == 0
    assert json.loads(capsys.readouterr().out)["names"][0] == "imu0_0"
    assert main(["info", str(log), "--json"]) == 0
    out, err = capsys.readouterr()
    assert json.loads(out)["frames"] == 500
    assert "warning: reading" in err and "as its description" in err and "guess" not in err
    assert main(["describe", str(log), "--names", "a,b"]) == 2
    assert "--reader is needed" in capsys.readouterr().err
    assert main(["describe", str(tmp_path / "none.bin")]) == 1
    assert "has no description" in capsys.readouterr().err


def test_a_description_written_in_octave_reads_in_python(described, tmp_path):
    reason = octave_missing()
    if reason:
        pytest.skip(reason)
    log = tmp_path / "octave.bin"
    log.write_bytes(described.read_bytes())
    matlab = Path(__file__).resolve().parents[2] / "matlab"
    script = (f"addpath('{matlab}'); imu_log_describe ('{log}', 'array_inertial_scan', 2, "
              "'TickRate', 250, 'Units', 'g', 'Names', {'a','b','c','d','e','f'});")
    subprocess.run(["octave-cli", "--no-gui", "--eval", script], check=True, timeout=120,
                   capture_output=True)
    found = ilr.description(log)
    assert (found.reader, found.imu_count, found.tick_hz) == ("array_inertial_scan", 2, 250)
    assert found.names[6] == "imu1_a" and found.units == ("g",) * 12
    with pytest.warns(ilr.DescribedLayoutWarning):
        assert ilr.info(log).frames == 500
