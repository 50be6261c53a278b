"""Ranges by frame number and by time stamp, summaries, the layout warning and parts by bytes.

Every range equals the slice or selection of the whole read; every summary equals numpy's
statistics of the whole read (integer channels exactly, floats to 1e-12); on damaged logs of
every reader whose stamps wrap past 2**32 and step back.
"""

import dataclasses
import json
import warnings
from fractions import Fraction

import numpy as np
import pytest

import imu_log_readers as ilr
import logs

READERS = [("array_inertial_scan", 1), ("array_inertial_scan", 5), ("array_thermal_scan", 3),
           ("single_float_scan", None), ("record14_scan", None)]


def stamped_log(rng, reader, imu_count, count):
    """Damaged frames whose stamps wrap and step back, with gaps; floats finite."""
    length = logs.frame_length(reader, imu_count)
    stamp = 2**32 - 40 * (count // 3)
    out = bytearray()
    for _ in range(count):
        roll = rng.random()
        step = -int(rng.integers(0, 90)) if roll < 0.08 else 200 if roll < 0.12 else 40 + int(
            rng.integers(0, 3))
        stamp = (stamp + step) % 2**32
        body = bytearray(rng.integers(0, 256, length - 3, dtype=np.uint8).tobytes())
        if length >= 10:
            body[3:7] = stamp.to_bytes(4, "big")
        if reader == "single_float_scan":
            body[7:31] = (9.81 + 0.05 * rng.standard_normal(6)).astype(">f4").tobytes()
        frame = bytearray(logs.make_frame(body, length))
        damage = rng.integers(0, 9)
        if damage == 0:
            frame[-1] ^= 1
        elif damage == 1:
            out += bytes([0xAA, int(rng.integers(0, 256)), 0])
        elif damage == 2:
            out += bytes([int(rng.integers(0, 256))])
        out += frame
    return bytes(out + b"\xaa\x01\x02")


@pytest.fixture(scope="module", params=READERS, ids=lambda c: f"{c[0]}-{c[1]}")
def case(request, tmp_path_factory):
    reader, count = request.param
    rng = np.random.default_rng(abs(hash(request.param)) % 2**32)
    path = tmp_path_factory.mktemp("ranges") / "log.bin"
    path.write_bytes(stamped_log(rng, reader, count, 400))
    whole = ilr.read(path, reader, count)
    return reader, count, path, whole


def same_rows(part, whole, rows):
    for name in whole.names:
        expected = getattr(whole, name)[rows]
        got = getattr(part, name)
        # Bit for bit, NaN payloads included.
        assert got.dtype == expected.dtype and got.shape == expected.shape, name
        assert np.array_equal(np.ascontiguousarray(got).view(np.uint8),
                              np.ascontiguousarray(expected).view(np.uint8)), name


def test_frame_ranges_are_slices_of_the_whole_read(case, tmp_path):
    reader, count, path, whole = case
    k = whole.frames
    built = ilr.index(path, reader, count, block_frames=13)
    saved = tmp_path / "log.idx"
    built.save(saved)
    loaded = ilr.LogIndex.load(saved)
    assert np.array_equal(loaded.blocks, built.blocks) and loaded.frames == k
    rng = np.random.default_rng(1)
    for _ in range(15):
        a = int(rng.integers(0, k + 3))
        b = a + int(rng.integers(0, 70))
        for index in (None, built, saved):
            part = ilr.read(path, reader, count, frames=(a, b), index=index)
            same_rows(part, whole, slice(a, b))
        part = ilr.read(path, reader, count, frames=slice(a, None), index=built)
        same_rows(part, whole, slice(a, None))


def test_ranges_take_the_part_options(case):
    reader, count, path, whole = case
    full = ilr.read(path, reader, count, raw=False, headers=True, offsets=True)
    built = ilr.index(path, reader, count, block_frames=10)
    for frames in ((0, 7), (33, 120), (5, 6)):
        part = ilr.read(path, reader, count, frames=frames, index=built, raw=False, headers=True,
                        offsets=True)
        assert part.names == full.names
        same_rows(part, full, slice(*frames))
        assert part.marks <= whole.marks


def test_time_stamp_ranges_select_from_the_whole_read(case):
    reader, count, path, whole = case
    if reader == "record14_scan":
        with pytest.raises(ValueError):
            ilr.read(path, reader, count, time_stamps=(0, 1))
        return
    t = ilr.unwrap_time_stamps(whole.time_stamps)
    built = ilr.index(path, reader, count, block_frames=9)
    rng = np.random.default_rng(2)
    for _ in range(15):
        t0 = float(t[rng.integers(0, len(t))]) + float(rng.integers(-20, 20))
        t1 = t0 + float(rng.integers(0, 3000))
        rows = (t >= t0) & (t <= t1)
        for index in (None, built):
            part = ilr.read(path, reader, count, time_stamps=(t0, t1), index=index)
            same_rows(part, whole, rows)
        # Half-ticks keep the whole ticks inside them; open ends run to the log's.
        part = ilr.read(path, reader, count, time_stamps=(t0 - 0.5, None), index=built)
        same_rows(part, whole, t >= t0)


def test_summaries_equal_numpy_on_the_whole_read(case):
    reader, count, path, whole = case
    values = next(iter(whole))
    for frames in (None, (17, 250), (3, 4)):
        got = ilr.summary(path, reader, count, frames=frames)
        v = values if frames is None else values[slice(*frames)]
        assert got.frames == len(v)
        assert np.array_equal(got.count, np.full(v.shape[1], len(v)))
        assert np.array_equal(got.minimum, np.nanmin(v, axis=0).astype(float))
        assert np.array_equal(got.maximum, np.nanmax(v, axis=0).astype(float))
        if np.issubdtype(v.dtype, np.integer):
            # Exact: the rational mean and variance rounded once.
            for c in range(v.shape[1]):
                column = [int(x) for x in v[:, c]]
                n = len(column)
                mean = Fraction(sum(column), n)
                variance = Fraction(n * sum(x * x for x in column) - sum(column) ** 2, n * n)
                assert got.mean[c] == float(mean) and got.variance[c] == float(variance)
        else:
            d = v.astype(np.float64)
            np.testing.assert_allclose(got.mean, d.mean(axis=0), rtol=1e-12)
            np.testing.assert_allclose(got.variance, d.var(axis=0), rtol=1e-10)
        if "time_stamps" in whole.names:
            stamps = whole.time_stamps if frames is None else whole.time_stamps[slice(*frames)]
            t = ilr.unwrap_time_stamps(stamps).astype(np.int64)
            assert (got.first_unwrapped, got.last_unwrapped) == (t[0], t[-1])
            assert got.duration == t[-1] - t[0]
            assert got.wraps == (t[-1] >> 32) - (t[0] >> 32)
            if len(t) > 1:
                steps = np.diff(t)
                assert got.median_step == np.median(steps)
                assert got.gaps == int(np.sum(steps > 1.5 * np.median(steps)))
        else:
            assert got.first_unwrapped is None and got.median_step is None
    json.dumps(got.as_dict())


def test_info_tells_the_time_of_the_whole_read(case):
    reader, count, path, whole = case
    found = ilr.info(path, reader, count)
    assert found.fraction == found.frames * found.frame_length / found.bytes
    if "time_stamps" not in whole.names:
        assert found.wraps is None and found.median_step is None
        return
    t = ilr.unwrap_time_stamps(whole.time_stamps).astype(np.int64)
    assert (found.first_unwrapped, found.last_unwrapped, found.duration) == (t[0], t[-1],
                                                                            t[-1] - t[0])
    assert found.wraps == 1
    assert found.median_step == np.median(np.diff(t))


def test_a_wrong_imu_count_warns_and_a_right_one_does_not(tmp_path):
    rng = np.random.default_rng(3)
    path = tmp_path / "log.bin"
    path.write_bytes(stamped_log(rng, "array_inertial_scan", 64, 60))
    for call in (ilr.info, ilr.summary, ilr.index):
        for wrong in (63, 65):
            with pytest.warns(ilr.ImplausibleLayoutWarning) as caught:
                call(path, "array_inertial_scan", wrong)
            assert len(caught) == 1
            text = str(caught[0].message)
            assert f"a {wrong}-IMU array_inertial_scan layout" in text
            assert "a 64-IMU array_inertial_scan layout covers" in text
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            call(path, "array_inertial_scan", 64)
    assert issubclass(ilr.ImplausibleLayoutWarning, UserWarning)
    # The summary's own guess of the reader.
    assert ilr.summary(path).imu_count == 64


def test_an_index_of_another_log_is_refused(case, tmp_path):
    reader, count, path, whole = case
    built = ilr.index(path, reader, count)
    other = tmp_path / "other.bin"
    other.write_bytes(path.read_bytes() + b"\0")
    with pytest.raises(ValueError):
        ilr.read(other, reader, count, frames=(0, 5), index=built)
    junk = tmp_path / "junk.idx"
    junk.write_bytes(b"\1" * 200)
    with pytest.raises(ValueError):
        ilr.LogIndex.load(junk)
    wrong = "array_thermal_scan" if reader != "array_thermal_scan" else "array_inertial_scan"
    with pytest.raises(ValueError):
        ilr.read(path, wrong, 2, frames=(0, 5), index=built)


def test_parts_by_bytes_join_and_keep_to_the_bytes(case):
    reader, count, path, whole = case
    for max_bytes in (1, 100, 1000, 4096):
        parts = list(ilr.iter_parts(path, reader, count, max_bytes=max_bytes, offsets=True))
        for part in parts:
            used = sum(getattr(part, n).nbytes for n in part.names)
            assert used <= max_bytes or part.frames <= 1
        for name in whole.names:
            joined = np.concatenate([getattr(p, name) for p in parts])
            assert np.array_equal(joined.view(np.uint8), getattr(whole, name).view(np.uint8))
    reader_parts = list(ilr.LogReader(path, reader, count, max_bytes=700))
    joined = np.concatenate([next(iter(p)) for p in reader_parts])
    assert np.array_equal(joined.view(np.uint8), next(iter(whole)).view(np.uint8))
    assert ilr.LogReader(path, reader, count).max_bytes == 64 * 2**20


def test_the_index_and_stamp_fields_are_the_cores_tables(tmp_path):
    # The core lists the index's fields and the stamps' once: the answers, LogIndex's and
    # Summary's attributes and Info's fields follow its tables, and every name is documented.
    from imu_log_readers import _core

    path = tmp_path / "log.bin"
    path.write_bytes(b"".join(logs.make_frame(bytes([i]) * 40, 34) for i in range(6)))
    built = ilr.index(path, "single_float_scan", block_frames=4)
    assert tuple(built.fields()) == _core.INDEX_FIELDS
    assert tuple(ilr.LogIndex.__annotations__) == _core.INDEX_FIELDS
    for name in _core.INDEX_FIELDS:
        assert name in ilr.LogIndex.__doc__, name
    for name in _core.INDEX_BLOCK_COLUMNS:
        assert name in ilr.LogIndex.__doc__, name
    saved = tmp_path / "log.index"
    built.save(saved)
    loaded = ilr.LogIndex.load(saved)
    for name in _core.INDEX_FIELDS:
        assert np.array_equal(getattr(loaded, name), getattr(built, name)), name

    info = ilr.info(path, "single_float_scan")
    summary = ilr.summary(path, "single_float_scan")
    info_fields = {field.name for field in dataclasses.fields(ilr.Info)}
    for name, summary_name in _core.STAMP_FIELDS:
        assert name in info_fields and name in ilr.Info.__doc__, name
        # A summary holds them under info's names, and for one release under its old names
        # too, which warn.
        assert name in ilr.Summary.__annotations__ and name in ilr.Summary.__doc__, name
        assert summary_name in ilr.Summary.__doc__, summary_name
        assert getattr(info, name) == getattr(summary, name), name
        assert summary.as_dict()[summary_name] == summary.as_dict()[name] == getattr(summary,
                                                                                   name)
        if summary_name != name:
            with pytest.warns(DeprecationWarning, match=summary_name):
                assert getattr(summary, summary_name) == getattr(summary, name)
    assert (info.first_unwrapped, info.gaps) == (summary.first_unwrapped, summary.gaps)
