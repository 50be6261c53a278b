"""The envelope against the whole read: each bin's bounds, frames, stamps, steps and damage
worked out here from a whole read with offsets, for whole logs and ranges, with and without an
index, on damaged and wrapping logs, a spike of a few frames, more bins than frames, one bin and
an empty log."""

import warnings

import numpy as np
import pytest

import imu_log_readers as ilr
import logs

# Every reader; 78 channels of 13 IMUs take each width of the 16-bit kernels.
READERS = [("array_inertial_scan", 2), ("array_inertial_scan", 13), ("array_thermal_scan", 3),
           ("single_float_scan", None), ("record14_scan", None)]


def whole_read(path, reader, imu_count):
    part = ilr.read(path, reader, imu_count, offsets=True)
    with warnings.catch_warnings():
        # Float readers' NaN of any payload become NaN in float64: numpy warns of the cast.
        warnings.simplefilter("ignore", RuntimeWarning)
        values = np.asarray(part[part.names[0]], dtype=np.float64)
    stamps = part.unwrapped_time_stamps
    if stamps is None:
        stamps = np.zeros(len(values), dtype=np.int64)
    return values, np.asarray(stamps, dtype=np.int64), np.asarray(part.offsets)


def expected(path, reader, imu_count, bins, picked, stamp_range, empty_first=0):
    """The envelope of the frames `picked` (whole-read numbers, in order), frame by frame."""
    values, stamps, offsets = whole_read(path, reader, imu_count)
    length = logs.frame_length(reader, imu_count)
    total = len(values)
    has_stamps = reader != "record14_scan"
    n = len(picked)
    out = {name: np.zeros(bins, dtype=np.int64) for name in
           ("first_frame", "count", "first_unwrapped", "last_unwrapped", "largest_step",
            "rejected_bytes")}
    channels = values.shape[1]
    out["minimum"] = np.full((bins, channels), np.nan)
    out["maximum"] = np.full((bins, channels), np.nan)
    for j in range(bins):
        rows = picked[j * n // bins:(j + 1) * n // bins]
        out["count"][j] = len(rows)
        if not len(rows):
            continue
        out["first_frame"][j] = rows[0]
        out["first_unwrapped"][j] = stamps[rows[0]] if has_stamps else 0
        out["last_unwrapped"][j] = stamps[rows[-1]] if has_stamps else 0
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)  # a channel of NaN alone
            out["minimum"][j] = np.nanmin(values[rows], axis=0)
            out["maximum"][j] = np.nanmax(values[rows], axis=0)
        steps = []
        for i, k in enumerate(rows):
            first_in_selection = j * n // bins + i
            follows = (k == 0 or not stamp_range or
                       (first_in_selection > 0 and picked[first_in_selection - 1] == k - 1))
            if not follows:
                continue
            before_end = 0 if k == 0 else offsets[k - 1] + length
            out["rejected_bytes"][j] += offsets[k] - before_end
            if k > 0 and has_stamps:
                steps.append(int(stamps[k] - stamps[k - 1]))
        if steps:
            out["largest_step"][j] = max(steps, key=lambda s: (abs(s), s))
    following = picked[-1] + 1 if n else empty_first
    for j in reversed(range(bins)):
        if out["count"][j] == 0:
            out["first_frame"][j] = following
        following = out["first_frame"][j]
    return out, total, stamps


def check(path, reader, imu_count, bins, picked, stamp_range=False, trailing=None, empty_first=0,
          **options):
    want, _, _ = expected(path, reader, imu_count, bins, picked, stamp_range, empty_first)
    if trailing:
        want["rejected_bytes"][-1] += trailing
    got = ilr.envelope(path, reader, imu_count, bins=bins, **options)
    assert got.frames == len(picked)
    assert got.bins == bins
    assert got.minimum.shape == want["minimum"].shape
    for name, value in want.items():
        np.testing.assert_array_equal(getattr(got, name), value, err_msg=name)
    return got


def write(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return str(path)


def trailing_bytes(path, reader, imu_count):
    _, _, offsets = whole_read(path, reader, imu_count)
    size = len(open(path, "rb").read())
    length = logs.frame_length(reader, imu_count)
    return size - (offsets[-1] + length if len(offsets) else 0)


@pytest.mark.parametrize("reader,imu_count", READERS)
@pytest.mark.parametrize("kind", ["damaged", "wrapping"])
def test_whole_logs_and_ranges(tmp_path, reader, imu_count, kind):
    rng = np.random.default_rng(7)
    length = logs.frame_length(reader, imu_count)
    data = logs.damaged_log(rng, length, 90) if kind == "damaged" else logs.wrapping_log(rng, length, 90)
    path = write(tmp_path, "log.bin", data)
    _, total, stamps = expected(path, reader, imu_count, 1, [], False)
    tail = trailing_bytes(path, reader, imu_count)
    index = ilr.index(path, reader, imu_count, block_frames=7)
    everything = list(range(total))
    for bins in (1, 5, total, total + 6):
        for threads in (1, 3):
            check(path, reader, imu_count, bins, everything, trailing=tail, threads=threads)
    cases = [((0, total // 2), None), ((3, total), tail), ((total // 3, total - 4), None),
             ((total + 2, total + 9), None)]
    for (first, stop), trail in cases:
        picked = list(range(first, min(stop, total)))
        for use_index in (None, index):
            check(path, reader, imu_count, 4, picked, trailing=trail, frames=(first, stop),
                  index=use_index, empty_first=min(first, total))
    if reader != "record14_scan":
        low, high = int(stamps[10]), int(stamps[total - 10])
        picked = [k for k in range(total) if low <= stamps[k] <= high]
        for use_index in (None, index):
            for threads in (1, 4):
                check(path, reader, imu_count, 6, picked, stamp_range=True,
                      time_stamps=(low, high), index=use_index, threads=threads)


def test_a_spike_of_a_few_frames_is_never_lost(tmp_path):
    rng = np.random.default_rng(3)
    length = logs.frame_length("array_inertial_scan", 1)
    frames = logs.random_frames(rng, 1000, length)
    quiet = []
    for k, frame in enumerate(frames):
        body = bytearray(frame[1:-2])
        body[7:19] = np.full(6, 5, ">i2").tobytes()
        if k in (611, 612, 613):
            body[7 + 2 * 4:7 + 2 * 5] = np.array([-32768], ">i2").tobytes()
            body[7 + 2 * 1:7 + 2 * 2] = np.array([32767], ">i2").tobytes()
        quiet.append(logs.make_frame(body, length))
    path = write(tmp_path, "spike.bin", b"".join(quiet))
    got = check(path, "array_inertial_scan", 1, 9, list(range(1000)), threads=4)
    spiked = [j for j in range(9) if got.maximum[j, 1] == 32767]
    assert spiked == [5]
    assert got.minimum[5, 4] == -32768
    assert (np.delete(got.maximum, 5, axis=0) == 5).all()


def test_logs_without_frames(tmp_path):
    for name, data in [("empty.bin", b""), ("junk.bin", bytes([0xAA, 1, 2, 3]) * 20)]:
        path = write(tmp_path, name, data)
        got = ilr.envelope(path, "array_inertial_scan", 1, bins=3)
        assert got.frames == 0
        assert got.minimum.shape == (3, 6) and np.isnan(got.minimum).all()
        assert list(got.count) == [0, 0, 0]
        assert list(got.rejected_bytes) == [0, 0, len(data)]
        assert list(got.first_frame) == [0, 0, 0]


@pytest.mark.parametrize("bins,error", [(0, ValueError), (-1, ValueError), (2**31, ValueError),
                                        (2**70, ValueError), (2.0, TypeError), (True, TypeError),
                                        (None, TypeError)])
def test_bad_bins(tmp_path, bins, error):
    path = write(tmp_path, "one.bin", logs.make_frame(b"", 22))
    with pytest.raises(error, match="bins"):
        ilr.envelope(path, "array_inertial_scan", 1, bins=bins)
