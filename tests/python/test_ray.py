"""to_ray on a local Ray instance of two CPUs: several logs, one of them many parts long and
damaged across its cuts, give the whole reads joined, one read task per planned part."""

import numpy as np
import pytest

import imu_log_readers as ilr
from test_dask import write_logs

ray = pytest.importorskip("ray")
pytest.importorskip("ray.data")
pytest.importorskip("pyarrow")

PART_BYTES = 200_000


@pytest.fixture(scope="module")
def local_ray():
    ray.init(num_cpus=2, include_dashboard=False, log_to_driver=False)
    context = ray.data.DataContext.get_current()
    context.execution_options.preserve_order = True
    context.enable_progress_bars = False
    yield
    ray.shutdown()


@pytest.mark.parametrize("reader, count", [("array_inertial_scan", 2), ("record14_scan", None)])
def test_the_dataset_is_the_whole_reads_joined_one_task_per_planned_part(reader, count,
                                                                         local_ray, tmp_path):
    paths = write_logs(tmp_path, reader, count)
    wholes = [ilr.read(p, reader, count) for p in paths]
    plan = [p for path in paths for p in ilr.plan_parts(path, reader, count,
                                                        part_bytes=PART_BYTES) if p.frames]
    assert len(plan) > 15
    ds = ilr.to_ray([str(p) for p in paths], reader, count, part_bytes=PART_BYTES)
    values = np.concatenate([getattr(w, w.names[0]) for w in wholes])
    columns = wholes[0].to_pandas().columns.tolist()
    # Counts and sums, as an analyst asks for them; the count is the plan's.
    assert ds.count() == len(values)
    sums = ds.sum(columns[:3] + columns[-1:])
    assert [sums[f"sum({c})"] for c in columns[:3] + columns[-1:]] == \
        values[:, [0, 1, 2, -1]].astype(np.int64).sum(axis=0).tolist()
    # Row for row, with the index of to_dask as the first column.
    done = ds.materialize()
    assert done.num_blocks() == len(plan)
    table = done.to_arrow_refs()
    got = ray.get(table)
    import pyarrow as pa

    joined = pa.concat_tables(got)
    assert joined.column_names[1:] == columns
    assert [t.num_rows for t in got] == [p.frames for p in plan]
    block = np.stack([np.asarray(joined.column(c)) for c in columns], axis=1)
    assert block.tobytes() == values.tobytes()
    if "time_stamps" in wholes[0].names:
        index = np.concatenate([w.unwrapped_time_stamps for w in wholes])
        assert joined.column_names[0] == "time_stamp"
    else:
        index = np.arange(len(values))
        assert joined.column_names[0] == "frame"
    assert np.asarray(joined.column(0)).tobytes() == index.astype(np.int64).tobytes()


def test_raw_records_are_columns_and_logs_without_frames_give_an_empty_dataset(local_ray,
                                                                               tmp_path):
    paths = write_logs(tmp_path, "array_thermal_scan", 3)
    ds = ilr.to_ray(paths[1:3], "array_thermal_scan", 3, raw=True)
    whole = ilr.read(paths[1], "array_thermal_scan", 3, raw=True)
    first = ds.take_batch(whole.frames, batch_format="pyarrow")
    assert first.column_names == whole.to_arrow(raw=True).column_names
    raw = np.stack([np.asarray(first.column(f"raw{b}")) for b in range(whole.raw.shape[1])], 1)
    assert raw.tobytes() == whole.raw.tobytes()
    empty = ilr.to_ray(paths[3:], "array_thermal_scan", 3, raw=True)
    assert empty.count() == 0
    assert empty.schema().names == first.column_names


@pytest.mark.parametrize("call, error", [
    (lambda p: ilr.to_ray(p, "record14_scan"), TypeError),
    (lambda p: ilr.to_ray([p], "array_inertial_scan"), TypeError),
    (lambda p: ilr.to_ray([p], "record14_scan", part_bytes=0), ValueError),
    (lambda p: ilr.to_ray([p + ".missing"], "record14_scan"), FileNotFoundError),
])
def test_wrong_arguments_and_missing_logs_raise(call, error, local_ray, tmp_path):
    path = tmp_path / "log.bin"
    path.write_bytes(b"")
    with pytest.raises(error):
        call(str(path))
