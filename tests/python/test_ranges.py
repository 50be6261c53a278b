"""Ranges of frames and of time stamps, read part after part: exactly the frames that slicing
the whole read gives, on damaged logs whose stamps wrap and step back, whatever the parts'
size."""

import numpy as np
import pytest

import imu_log_readers as ilr
import logs
from imu_log_readers import _ranges

WRAP = 2**32

# (reader, IMU count): an array reader and the float reader (both with time stamps), and the
# reader without them.
READERS = [("array_inertial_scan", 3), ("single_float_scan", None), ("record14_scan", None)]


@pytest.fixture(scope="module")
def wrapping_logs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("wrapping")
    paths = {}
    for k, (reader, count) in enumerate(READERS):
        path = folder / f"{reader}.bin"
        path.write_bytes(logs.wrapping_log(np.random.default_rng(50 + k),
                                           logs.frame_length(reader, count)))
        paths[reader] = path
    return paths


def expected(whole, frames, time_stamps):
    """The rows of the whole read that the ranges select, as a boolean mask."""
    keep = np.ones(whole.frames, dtype=bool)
    numbers = np.arange(whole.frames)
    first, stop = frames
    if first is not None:
        keep &= numbers >= first
    if stop is not None:
        keep &= numbers < stop
    low, high = time_stamps
    if low is not None or high is not None:
        ticks = ilr.unwrap_time_stamps(whole.time_stamps).astype(np.int64)
        if low is not None:
            keep &= ticks >= low
        if high is not None:
            keep &= ticks <= high
    return keep


FRAME_RANGES = [(None, None), (0, 5), (3, 17), (10, None), (None, 1), (21, 21), (30, 10),
                (57, 1000), (1000, None)]
# Around the wrap and the step back: WRAP - 150 is the first stamp; frames 30 and on step back
# across the wrap and count up again.
TIME_RANGES = [(None, None), (WRAP - 40, WRAP + 40), (WRAP, None), (None, WRAP - 100),
               (WRAP + 130, WRAP + 130), (WRAP + 141, WRAP + 200), (0, 10)]


@pytest.mark.parametrize("max_frames", [1, 4, 7, 1000])
@pytest.mark.parametrize("reader, count", READERS)
def test_ranged_parts_are_the_whole_read_sliced(reader, count, max_frames, wrapping_logs):
    path = wrapping_logs[reader]
    whole = ilr.read(path, reader, count)
    time_ranges = TIME_RANGES if reader != "record14_scan" else [(None, None)]
    for frames in FRAME_RANGES:
        for time_stamps in time_ranges:
            parts = list(_ranges.ranged_parts(path, reader, count, frames=frames,
                                              time_stamps=time_stamps, raw=True,
                                              max_frames=max_frames))
            keep = expected(whole, frames, time_stamps)
            where = (frames, time_stamps)
            assert parts, where
            for name in whole.names:
                joined = np.concatenate([p.part[name] for p in parts])
                assert joined.tobytes() == whole[name][keep].tobytes(), (where, name)
            if reader != "record14_scan":
                ticks = np.concatenate([p.ticks for p in parts])
                all_ticks = ilr.unwrap_time_stamps(whole.time_stamps).astype(np.int64)
                assert ticks.tolist() == all_ticks[keep].tolist(), where
            else:
                numbers = [p.first_frame + k for p in parts for k in range(p.part.frames)]
                assert numbers == np.flatnonzero(keep).tolist(), where
            # The marks are the whole read's without a range, else those read gives the range:
            # between its first and last frame (a range of stamps: of its selection).
            marks = sum(p.part.marks for p in parts)
            if time_stamps != (None, None):
                assert marks == ilr.read(path, reader, count, time_stamps=time_stamps).marks
            elif frames in ((None, None), (0, None)):
                assert parts[-1].part.done and marks == whole.marks, where
            else:
                assert marks == ilr.read(path, reader, count, frames=frames).marks, where


def test_the_stamps_that_step_back_are_kept_wherever_they_stand(wrapping_logs):
    path = wrapping_logs["single_float_scan"]
    whole = ilr.single_float_scan(path)
    ticks = ilr.unwrap_time_stamps(whole.time_stamps).astype(np.int64)
    # The stamps from WRAP - 60 to WRAP - 30 come twice: before the wrap and after the step
    # back; both stretches are kept, and nothing between them.
    parts = list(_ranges.ranged_parts(path, "single_float_scan", None, frames=(None, None),
                                      time_stamps=(WRAP - 60, WRAP - 30), raw=False,
                                      max_frames=1000))
    kept = np.concatenate([p.ticks for p in parts])
    assert sorted(kept.tolist()) == sorted(t for t in ticks.tolist() if WRAP - 60 <= t <= WRAP - 30)
    assert kept.tolist() == [WRAP - 60, WRAP - 50, WRAP - 40, WRAP - 30] * 2


@pytest.mark.parametrize("frames, time_stamps, error", [
    ((-1, None), None, ValueError),
    ((None, -5), None, ValueError),
    ((1.5, 3), None, TypeError),
    (5, None, TypeError),
    ((1, 2, 3), None, TypeError),
    (None, (0, "9"), TypeError),
    (None, [1], TypeError),
])
def test_wrong_ranges_raise(frames, time_stamps, error):
    with pytest.raises(error):
        _ranges.frame_bounds(frames)
        _ranges.time_bounds(time_stamps)
