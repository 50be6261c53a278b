"""Results as pandas DataFrames: equal to the reads, over the same memory, with the unwrapped
time stamps as their index; and the error that names the extra when pandas is missing."""

import subprocess
import sys

import numpy as np
import pytest

import imu_log_readers as ilr
import logs
from conftest import LOG_CASES, case_id

pd = pytest.importorskip("pandas")

# reader -> the value columns' names for an IMU count (the scheme the docstrings give).
COLUMNS = {
    "array_inertial_scan": lambda n: [f"imu{i}_{j}" for i in range(n) for j in range(6)],
    "array_thermal_scan": lambda n: [f"imu{i}" for i in range(n)],
    "single_float_scan": lambda n: [f"value{j}" for j in range(6)],
    "record14_scan": lambda n: [f"value{j}" for j in range(14)],
}


@pytest.mark.parametrize("case", LOG_CASES, ids=case_id)
def test_the_table_is_the_read_and_shares_its_memory(case, case_logs):
    reader, count, _ = case
    result = ilr.read(case_logs[case], reader, count)
    table = result.to_pandas()
    values = result[result.names[0]]
    assert list(table.columns) == COLUMNS[reader](count or 0)
    assert table.shape == values.shape
    assert [table[c].dtype for c in table.columns] == [values.dtype] * values.shape[1]
    assert table.to_numpy().tobytes() == values.tobytes()
    if values.size:
        assert np.shares_memory(table.to_numpy(), values)
        assert np.shares_memory(table[table.columns[-1]].to_numpy(), values)
    if reader == "record14_scan":
        assert isinstance(table.index, pd.RangeIndex) and table.index.name == "frame"
        assert list(table.index) == list(range(result.frames))
    else:
        assert table.index.name == "time_stamp" and table.index.dtype == np.int64
        assert table.index.tolist() == logs.exact_unwrapped(result.time_stamps)
        # The stored stamps are the ticks modulo 2**32.
        assert (table.index.to_numpy() % 2**32 == result.time_stamps).all()


@pytest.mark.parametrize("case", LOG_CASES[::4], ids=case_id)
def test_raw_headers_and_offsets_come_only_when_asked(case, case_logs):
    reader, count, _ = case
    part = ilr.read(case_logs[case], reader, count, headers=True, offsets=True)
    values = part[part.names[0]].shape[1]
    assert part.to_pandas().shape[1] == values
    if "raw" in part.names and part.frames:
        # Alone beside the values, the raw records keep their memory too.
        with_raw = part.to_pandas(raw=True)
        assert np.shares_memory(with_raw["raw0"].to_numpy(), part.raw)
        if values:
            assert np.shares_memory(with_raw.iloc[:, 0].to_numpy(), part[part.names[0]])
    table = part.to_pandas(raw=True, headers=True, offsets=True)
    names = list(table.columns)
    extra = names[values:]
    raw_columns = [n for n in extra if n.startswith("raw")]
    if "raw" in part.names:
        assert raw_columns == [f"raw{b}" for b in range(part.raw.shape[1])]
        assert table[raw_columns].to_numpy().tobytes() == part.raw.tobytes()
        assert table[raw_columns[0]].dtype == np.uint8
    assert extra[-4:] == ["header0", "header1", "header2", "offset"]
    assert table[extra[-4:-1]].to_numpy().tobytes() == part.headers.tobytes()
    assert table["offset"].dtype == np.int64 and table["offset"].tolist() == part.offsets.tolist()


def test_a_log_that_wraps_and_steps_back_is_indexed_by_exact_ticks(tmp_path):
    path = tmp_path / "wrapping.bin"
    path.write_bytes(logs.wrapping_log(np.random.default_rng(3), 58))
    result = ilr.array_inertial_scan(path, 4)
    index = result.to_pandas().index
    ticks = logs.exact_unwrapped(result.time_stamps)
    assert index.tolist() == ticks
    assert max(ticks) > 2**32 and any(b < a for a, b in zip(ticks, ticks[1:]))
    assert index.tolist() == ilr.unwrap_time_stamps(result.time_stamps).astype(np.int64).tolist()


def test_names_name_the_value_columns(case_logs):
    result = ilr.array_thermal_scan(case_logs[("array_thermal_scan", 12, "cut")], 12)
    names = [f"t{k}" for k in range(12)]
    table = result.to_pandas(names=names, raw=True)
    assert list(table.columns[:12]) == names and table.columns[12] == "raw0"
    assert table["t3"].tolist() == result.temperatures[:, 3].tolist()


@pytest.mark.parametrize("options, message", [
    ({"names": ["a", "b"]}, "names must give 24 names"),
    ({"names": ["raw0"] + [f"n{k}" for k in range(23)], "raw": True}, "must differ"),
    ({"headers": True}, "holds no headers"),
    ({"offsets": True}, "holds no offsets"),
])
def test_wrong_table_options_raise_value_error(options, message, case_logs):
    result = ilr.array_inertial_scan(case_logs[("array_inertial_scan", 4, "damaged")], 4)
    with pytest.raises(ValueError, match=message):
        result.to_pandas(**options)


def test_a_read_without_raw_records_has_none_to_table(case_logs):
    part = ilr.read(case_logs[("single_float_scan", None, "damaged")], "single_float_scan",
                    raw=False)
    with pytest.raises(ValueError, match="holds no raw"):
        part.to_pandas(raw=True)


def test_a_log_without_frames_gives_an_empty_table_of_the_right_columns(tmp_path):
    path = tmp_path / "empty.bin"
    path.write_bytes(b"")
    table = ilr.array_inertial_scan(path, 2).to_pandas()
    assert table.shape == (0, 12) and table.index.dtype == np.int64
    assert ilr.record14_scan(path).to_pandas().shape == (0, 14)


def test_without_pandas_the_error_names_the_extra(case_logs):
    path = case_logs[("record14_scan", None, "cut")]
    code = f"""
import sys
sys.modules["pandas"] = None   # as if it were not installed
import imu_log_readers as ilr
result = ilr.record14_scan({str(path)!r})   # reading needs no pandas
try:
    result.to_pandas()
except ImportError as error:
    print(error.name, "|", error)
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    name, message = done.stdout.strip().split(" | ")
    assert name == "pandas"
    assert "to_pandas needs pandas" in message and "imu_log_readers[pandas]" in message
