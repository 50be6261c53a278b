"""Columns for other engines: to_arrow over the outputs' memory, Parquet export read back by
pyarrow, DuckDB and Polars, and to_dask's partitions written as a Parquet dataset."""

import os

import numpy as np
import pytest

import imu_log_readers as ilr
import logs
from conftest import READER_CASES
from test_parallel import damaged_across_cuts

pa = pytest.importorskip("pyarrow")
pq = pytest.importorskip("pyarrow.parquet")


def column_bytes(table, name):
    """A column's values as bytes (NaN payloads and all), whatever its chunks."""
    return b"".join(np.asarray(chunk).tobytes() for chunk in table.column(name).chunks)


def address(array):
    """Where an Arrow array's values start."""
    return array.buffers()[1].address


@pytest.mark.parametrize("reader, count", READER_CASES)
def test_to_arrow_is_to_pandas_with_its_index_first(reader, count, case_logs):
    path = case_logs[(reader, count, "damaged")]
    whole = ilr.read(path, reader, count)
    raw = "raw" in whole.names  # record14_scan has none
    table = whole.to_arrow(raw=raw)
    frame = whole.to_pandas(raw=raw)
    assert table.column_names == [frame.index.name] + frame.columns.tolist()
    assert table.num_rows == whole.frames
    assert column_bytes(table, frame.index.name) == frame.index.to_numpy().tobytes()
    for name in frame.columns:
        assert table.schema.field(name).type == pa.from_numpy_dtype(frame[name].dtype)
        assert column_bytes(table, name) == frame[name].to_numpy().tobytes(), name
    # As lists: each output one column over its own memory, the stamps too.
    lists = whole.to_arrow(values="list", raw=raw)
    outputs = [whole.names[0]] + (["raw"] if raw else [])
    assert lists.column_names == [frame.index.name] + outputs
    for output in outputs:
        array = getattr(whole, output)
        (chunk,) = lists.column(output).chunks
        width = array.shape[1] if array.ndim == 2 else 1
        assert chunk.type == pa.list_(pa.from_numpy_dtype(array.dtype), width)
        assert np.asarray(chunk.values).tobytes() == array.tobytes()
        if array.size:
            assert address(chunk.values) == array.ctypes.data
    if "time_stamps" in whole.names:
        (stamps,) = lists.column("time_stamp").chunks
        assert address(stamps) == whole.unwrapped_time_stamps.ctypes.data


def test_a_part_to_arrow_has_the_whole_reads_stamps_offsets_and_seconds(case_logs):
    path = case_logs[("array_thermal_scan", 12, "damaged")]
    whole = ilr.read(path, "array_thermal_scan", 12)
    parts = list(ilr.iter_parts(path, "array_thermal_scan", 12, max_frames=9, offsets=True,
                                headers=True))
    tables = [p.to_arrow(values="list", offsets=True, headers=True, tick_hz=50.0)
              for p in parts]
    joined = pa.concat_tables(tables)
    assert joined.column_names == ["time_stamp", "seconds", "temperatures", "headers",
                                   "offset"]
    assert column_bytes(joined, "time_stamp") == whole.unwrapped_time_stamps.tobytes()
    assert column_bytes(joined, "seconds") == whole.seconds(50.0).tobytes()
    assert np.concatenate([np.asarray(t.column("temperatures").chunk(0).values)
                           for t in tables]).tobytes() == whole.temperatures.tobytes()
    assert column_bytes(joined, "offset") == np.concatenate([p.offsets for p in parts]).tobytes()
    part = parts[1]
    assert address(tables[1].column("offset").chunk(0)) == part.offsets.ctypes.data


@pytest.mark.parametrize("call, error, message", [
    (lambda r: r.to_arrow(values="rows"), ValueError, "'columns' or 'list'"),
    (lambda r: r.to_arrow(values=1), TypeError, "'columns' or 'list'"),
    (lambda r: r.to_arrow(raw=True), ValueError, "holds no raw"),
    (lambda r: r.to_arrow(names=["a"]), ValueError, "names must give 14"),
    (lambda r: r.to_arrow(values="list", names=list("abcdefghijklmn")), ValueError,
     "values='columns' for names"),
    (lambda r: r.to_arrow(tick_hz=100.0), ValueError, "time stamps"),
])
def test_wrong_to_arrow_arguments_raise(call, error, message, case_logs):
    records = ilr.read(case_logs[("record14_scan", None, "damaged")], "record14_scan",
                       raw=False)
    with pytest.raises(error, match=message):
        call(records)


def test_to_arrow_of_a_part_off_the_logs_count_names_the_clock(case_logs):
    path = case_logs[("array_inertial_scan", 4, "damaged")]
    part = ilr.read(path, "array_inertial_scan", 4, start=200)
    with pytest.raises(ValueError, match="clock"):
        part.to_arrow()


# (reader, IMU count, log kind, raw, tick rate, frames): exports of whole logs and ranges.
PARQUET_CASES = [
    ("array_inertial_scan", 4, "damaged", True, None, None),
    ("array_inertial_scan", 0, "cut", False, None, None),
    ("array_thermal_scan", 12, "aa_rich", False, 1000.0, (3, 30)),
    ("single_float_scan", None, "damaged", True, None, None),
    ("record14_scan", None, "damaged", False, None, (5, None)),
]


@pytest.mark.parametrize("reader, count, kind, raw, hz, frames", PARQUET_CASES)
def test_parquet_export_reads_back_as_to_arrow_one_row_group_per_part(
        reader, count, kind, raw, hz, frames, case_logs, tmp_path):
    path = case_logs[(reader, count, kind)]
    whole = ilr.read(path, reader, count, raw=raw)
    out = tmp_path / "log.parquet"
    done = ilr.export(path, out, reader, count, raw=raw, tick_hz=hz, frames=frames,
                      part_frames=7)
    first, stop = (0, whole.frames) if frames is None else (frames[0], frames[1] or whole.frames)
    assert done.frames == stop - first
    expected = whole.to_arrow(raw=raw, tick_hz=hz).slice(first, stop - first)
    stored = pq.ParquetFile(out)
    sizes = [stored.metadata.row_group(g).num_rows for g in range(stored.num_row_groups)]
    assert sizes[:-1] == [7] * (len(sizes) - 1) and sum(sizes) == done.frames
    back = stored.read()
    assert back.column_names == expected.column_names
    assert back.schema.remove_metadata() == expected.schema
    for name in expected.column_names:
        assert column_bytes(back, name) == column_bytes(expected, name), name
    metadata = {k.decode(): v.decode() for k, v in back.schema.metadata.items()}
    wanted = {"reader": reader, "source": str(path)}
    if count is not None:
        wanted["imu_count"] = str(count)
    if hz is not None:
        wanted["tick_hz"] = repr(hz)
    assert metadata == wanted


def test_a_compressed_parquet_export_is_zstd_and_an_empty_one_has_the_columns(case_logs,
                                                                              tmp_path):
    path = case_logs[("array_inertial_scan", 1, "damaged")]
    ilr.export(path, tmp_path / "z.parquet", "array_inertial_scan", 1, compress=True)
    stored = pq.ParquetFile(tmp_path / "z.parquet")
    assert stored.metadata.row_group(0).column(1).compression == "ZSTD"
    empty = tmp_path / "empty.bin"
    empty.write_bytes(b"")
    done = ilr.export(empty, tmp_path / "e.parquet", "array_inertial_scan", 1)
    back = pq.read_table(tmp_path / "e.parquet")
    assert done.frames == back.num_rows == 0
    assert back.column_names == ["time_stamp"] + [f"imu0_{j}" for j in range(6)]


@pytest.fixture(scope="module")
def summary_log(tmp_path_factory):
    """A log of a few parts' frames, damaged across the cuts, with its summary."""
    path = tmp_path_factory.mktemp("engines") / "log.bin"
    path.write_bytes(damaged_across_cuts(np.random.default_rng(27), 34, 600_000))
    return path


def test_duckdb_reads_the_parquet_export_with_the_summarys_count_and_mean(summary_log,
                                                                          tmp_path):
    duckdb = pytest.importorskip("duckdb")
    out = tmp_path / "log.parquet"
    ilr.export(summary_log, out, "array_inertial_scan", 2, part_frames=4000)
    summary = ilr.summary(summary_log, "array_inertial_scan", 2)
    columns = [f"imu{i}_{j}" for i in range(2) for j in range(6)]
    query = ", ".join(f"count({c}), avg({c}), min({c}), max({c})" for c in columns)
    (row,) = duckdb.sql(f"SELECT {query}, count(*), min(time_stamp) FROM "
                        f"read_parquet('{out}')").fetchall()
    got = np.array(row[:-2], dtype=np.float64).reshape(len(columns), 4)
    assert pq.ParquetFile(out).num_row_groups > 3
    assert (row[-2], row[-1]) == (summary.frames, summary.first_unwrapped)
    assert got[:, 0].tolist() == summary.count.tolist()
    np.testing.assert_allclose(got[:, 1], summary.mean, rtol=1e-15, atol=0)
    assert got[:, 2].tolist() == summary.minimum.tolist()
    assert got[:, 3].tolist() == summary.maximum.tolist()


def test_polars_reads_the_parquet_export_as_the_whole_read(summary_log, tmp_path):
    pl = pytest.importorskip("polars")
    out = tmp_path / "log.parquet"
    ilr.export(summary_log, out, "array_inertial_scan", 2, raw=True, part_frames=4000)
    whole = ilr.read(summary_log, "array_inertial_scan", 2, raw=True)
    frame = pl.read_parquet(out)
    assert frame.columns == whole.to_arrow(raw=True).column_names
    assert frame["time_stamp"].to_numpy().tobytes() == whole.unwrapped_time_stamps.tobytes()
    values = frame.select(frame.columns[1:13]).to_numpy()
    assert values.dtype == np.int16 and np.array_equal(values, whole.inertial)
    assert np.array_equal(frame.select(frame.columns[13:]).to_numpy(), whole.raw)
    means = pl.scan_parquet(out).select(pl.col("imu1_5").mean()).collect().item()
    assert means == pytest.approx(whole.inertial[:, 11].mean(), rel=1e-15)


def test_to_dask_partitions_written_as_parquet_are_a_dataset_duckdb_reads(tmp_path):
    duckdb = pytest.importorskip("duckdb")
    dask = pytest.importorskip("dask")
    pytest.importorskip("dask.dataframe")
    rng = np.random.default_rng(9)
    paths = [tmp_path / "long.bin", tmp_path / "short.bin"]
    paths[0].write_bytes(damaged_across_cuts(rng, 34, 1_500_000))
    paths[1].write_bytes(logs.damaged_log(rng, 34, 60))
    df = ilr.to_dask([str(p) for p in paths], "array_inertial_scan", 2, part_bytes=200_000)
    with dask.config.set(scheduler="synchronous"):
        df.to_parquet(tmp_path / "dataset")
    wholes = [ilr.read(p, "array_inertial_scan", 2) for p in paths]
    files = sorted(os.listdir(tmp_path / "dataset"))
    assert len([f for f in files if f.endswith(".parquet")]) == df.npartitions > 5
    (row,) = duckdb.sql(
        f"SELECT count(*), sum(imu0_0), sum(imu1_5), sum(time_stamp) FROM "
        f"read_parquet('{tmp_path / 'dataset'}/*.parquet')").fetchall()
    inertial = np.concatenate([w.inertial for w in wholes]).astype(np.int64)
    stamps = np.concatenate([w.unwrapped_time_stamps for w in wholes])
    assert row == (len(inertial), inertial[:, 0].sum(), inertial[:, 11].sum(), stamps.sum())
