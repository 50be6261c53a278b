"""to_dask on a LocalCluster of four worker processes: several logs, one of them many parts
long and damaged across its cuts, give the whole reads joined; each partition is its part."""

import numpy as np
import pytest

import imu_log_readers as ilr
import logs
from test_parallel import damaged_across_cuts, two_chains

distributed = pytest.importorskip("distributed")
dd = pytest.importorskip("dask.dataframe")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def write_logs(folder, reader, count):
    rng = np.random.default_rng(7)
    length = logs.frame_length(reader, count)
    paths = [folder / "long.bin", folder / "short.bin", folder / "clean.bin",
             folder / "empty.bin"]
    paths[0].write_bytes(damaged_across_cuts(rng, length, 3 * 2**20))
    paths[1].write_bytes(logs.damaged_log(rng, length, 50))
    paths[2].write_bytes(b"".join(logs.random_frames(rng, 300, length)))
    paths[3].write_bytes(b"")
    return paths


@pytest.mark.parametrize("reader, count", [("array_inertial_scan", 2), ("record14_scan", None)])
def test_the_dataframe_is_the_whole_reads_joined(reader, count, client, tmp_path):
    paths = write_logs(tmp_path, reader, count)
    df = ilr.to_dask([str(p) for p in paths], reader, count, part_bytes=200_000)
    wholes = [ilr.read(p, reader, count) for p in paths]
    values = wholes[0].names[0]
    assert df.npartitions > 15
    got = df.compute()
    expected = np.concatenate([getattr(w, values) for w in wholes])
    assert got.to_numpy().tobytes() == expected.tobytes()
    # The columns and the index of to_pandas.
    assert list(got.columns) == list(wholes[0].to_pandas().columns)
    assert got.index.dtype == np.int64
    if "time_stamps" in wholes[0].names:
        index = np.concatenate([ilr.unwrap_time_stamps(w.time_stamps) for w in wholes])
        assert got.index.name == "time_stamp"
    else:
        index = np.arange(len(expected))
        assert got.index.name == "frame"
        assert df.known_divisions
    assert np.array_equal(got.index.to_numpy(), index)
    # Each partition holds its planned part, read on a worker.
    plan = [p for path in paths for p in ilr.plan_parts(path, reader, count, part_bytes=200_000)
            if p.frames]
    assert df.npartitions == len(plan)
    for i in (0, 3, len(plan) - 1):
        part = ilr.read(plan[i].path, reader, count, start=plan[i].start, stop=plan[i].stop)
        assert df.get_partition(i).compute().to_numpy().tobytes() == \
            getattr(part, values).tobytes()


def test_divisions_are_known_when_the_stamps_rise_and_the_two_chains_read_true(client, tmp_path):
    rng = np.random.default_rng(3)
    length = logs.frame_length("array_thermal_scan", 0)
    first = tmp_path / "first.bin"
    first.write_bytes(b"".join(logs.random_frames(rng, 40_000, length)))
    later = tmp_path / "later.bin"
    later.write_bytes(b"".join(logs.random_frames(rng, 40_000, length, first_stamp=10**7)))
    df = ilr.to_dask([first, later], "array_thermal_scan", 0, part_bytes=100_000, raw=True)
    assert df.known_divisions and df.npartitions == 8
    got = df.compute()
    assert list(got.columns) == [f"raw{j}" for j in range(4)]
    assert got.index.is_monotonic_increasing
    # The two chains: every range after the first starts on the wrong chain.
    two = tmp_path / "two.bin"
    two.write_bytes(two_chains(100_000))
    df = ilr.to_dask([two], "array_thermal_scan", 0, part_bytes=50_003, raw=True)
    got = df.compute()
    assert len(got) == 50_000
    assert got.to_numpy().tobytes() == ilr.read(two, "array_thermal_scan", 0).raw.tobytes()


def test_a_missing_log_raises_from_the_workers(client, tmp_path):
    with pytest.raises(FileNotFoundError):
        ilr.to_dask([tmp_path / "missing.bin"], "record14_scan")


@pytest.mark.parametrize("reader, count", [("single_float_scan", None), ("record14_scan", None)])
def test_partitions_are_indexed_as_the_whole_read_through_wraps_and_steps_back(reader, count,
                                                                              client, tmp_path):
    # Parts far past the wrap of the stamps, and across their step back: each partition read
    # on a worker has the whole read's unwrapped stamps (or frame numbers) as its index.
    length = logs.frame_length(reader, count)
    path = tmp_path / "wrapping.bin"
    path.write_bytes(logs.wrapping_log(np.random.default_rng(5), length, 4000))
    part_bytes = 150 * length
    df = ilr.to_dask([path], reader, count, part_bytes=part_bytes)
    whole = ilr.read(path, reader, count).to_pandas()
    got = df.compute()
    assert got.index.name == whole.index.name and got.index.dtype == np.int64
    assert got.index.tolist() == whole.index.tolist()
    assert got.to_numpy().tobytes() == whole.to_numpy().tobytes()
    plan = [p for p in ilr.plan_parts(path, reader, count, part_bytes=part_bytes) if p.frames]
    assert df.npartitions == len(plan) > 20
    for i in (0, 1, len(plan) // 2, len(plan) - 1):
        part = ilr.read(path, reader, count, start=plan[i].start, stop=plan[i].stop,
                        clock=plan[i].clock)
        assert df.get_partition(i).compute().index.tolist() == part.to_pandas().index.tolist()
    # The stamps step back across a cut: no divisions; frame numbers always rise.
    assert df.known_divisions == (reader == "record14_scan")


@pytest.mark.parametrize("threads", [1, 3, None])
def test_every_thread_count_gives_the_default_dataframe(threads, client, tmp_path):
    # The default reads each part on its worker's share of the CPUs; any other count reads the
    # same frames, index and columns.
    paths = write_logs(tmp_path, "single_float_scan", None)
    default = ilr.to_dask(paths, "single_float_scan", part_bytes=150_000, raw=True).compute()
    got = ilr.to_dask(paths, "single_float_scan", part_bytes=150_000, raw=True,
                      threads=threads).compute()
    assert got.to_numpy().tobytes() == default.to_numpy().tobytes()
    assert list(got.columns) == list(default.columns)
    assert np.array_equal(got.index.to_numpy(), default.index.to_numpy())


def test_a_worker_reads_on_its_share_of_the_cpus(client):
    # Four worker processes of one thread on this host: each read takes a quarter of the CPUs.
    from imu_log_readers import _core, _dask

    slots = _dask._task_slots()
    assert slots == {"127.0.0.1": 4}
    # Asked inside a task on each worker, as a read asks (newer distributed finds no worker in
    # what client.run runs).
    workers = list(client.scheduler_info()["workers"])

    def on_each(table):
        return [client.submit(_dask._worker_share, table, workers=[w], pure=False).result()
                for w in workers]

    assert on_each(slots) == [max(1, _core.usable_cpu_count() // 4)] * 4
    # A host the slots do not know, and the calling process (no worker), read on one thread.
    assert set(on_each({"elsewhere": 2})) == {1}
    assert _dask._worker_share(slots) == 1
    for bad, error in (("half", TypeError), (0, ValueError)):
        with pytest.raises(error):
            ilr.to_dask([], "record14_scan", threads=bad)


@pytest.mark.parametrize("count, batches, bounds", [
    (0, 8, []),
    (3, 8, [(0, 1), (1, 2), (2, 3)]),
    (10, 4, [(0, 2), (2, 5), (5, 7), (7, 10)]),
    (5, 1, [(0, 5)]),
])
def test_the_plans_ranges_go_in_consecutive_batches(count, batches, bounds):
    from imu_log_readers import _dask

    assert _dask._batch_bounds(count, batches) == bounds


def test_raw_adds_nothing_to_a_reader_without_raw_records(client, tmp_path):
    paths = write_logs(tmp_path, "record14_scan", None)
    plain = ilr.to_dask(paths, "record14_scan", part_bytes=200_000).compute()
    got = ilr.to_dask(paths, "record14_scan", part_bytes=200_000, raw=True).compute()
    assert list(got.columns) == list(plain.columns) == [f"value{j}" for j in range(14)]
    assert got.to_numpy().tobytes() == plain.to_numpy().tobytes()
    assert np.array_equal(got.index.to_numpy(), plain.index.to_numpy())
