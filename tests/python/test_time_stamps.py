"""Unwrapping the 32-bit time stamps."""

import numpy as np
import pytest

import imu_log_readers as ilr
import logs

TOP = 2**32


@pytest.mark.parametrize("stamps, expected", [
    ([], []),
    ([5], [5]),
    ([0, 10, 20], [0, 10, 20]),
    ([TOP - 10, 5, 15], [TOP - 10, TOP + 5, TOP + 15]),  # wraps on upwards
    ([100, 90], [100, 90]),  # a step back stays one
    ([5, TOP - 5], [5, -5]),  # backwards across 0
    ([0, 2**31 - 1, 2**31 - 1 + 2**31], [0, 2**31 - 1, -1]),  # the largest signed steps
    ([0, 2**31], [0, -(2**31)]),
    ([TOP - 1] * 3, [TOP - 1] * 3),
])
@pytest.mark.parametrize("as_array", [list, lambda s: np.array(s, dtype=np.uint32),
                                      lambda s: np.array(s, dtype=np.int64)])
def test_each_step_is_the_signed_difference(stamps, expected, as_array):
    unwrapped = ilr.unwrap_time_stamps(as_array(stamps))
    assert unwrapped.dtype == np.float64
    assert unwrapped.tolist() == [float(e) for e in expected]


def test_unwrapped_stamps_of_a_log_that_wraps_count_on(tmp_path):
    path = tmp_path / "wrapping.bin"
    path.write_bytes(b"".join(logs.random_frames(np.random.default_rng(1), 50, 34,
                                                 first_stamp=TOP - 200)))
    stamps = ilr.single_float_scan(path).time_stamps
    assert stamps.min() < 200 < TOP - 200 <= stamps.max()
    assert ilr.unwrap_time_stamps(stamps).tolist() == [TOP - 200.0 + 10 * k for k in range(50)]


def test_exact_far_past_2_to_the_32():
    # 2**21 wraps of steps of almost 2**31: exact integers far beyond single wraps.
    stamps = (np.arange(2**22, dtype=np.uint64) * (2**31 - 1) % TOP).astype(np.uint32)
    unwrapped = ilr.unwrap_time_stamps(stamps)
    assert unwrapped[-1] == (2**22 - 1) * (2**31 - 1)


@pytest.mark.parametrize("stamps", [[2**64], [1, 2**70], [-(2**63) - 1, 5], [2**64, np.uint32(3)]])
def test_integers_beyond_64_bits_are_out_of_range_not_of_a_wrong_type(stamps):
    # numpy holds them as Python objects; what is wrong with them is their size.
    with pytest.raises(ValueError, match=r"time stamps must be 0 to 2\*\*32 - 1"):
        ilr.unwrap_time_stamps(stamps)


@pytest.mark.parametrize("stamps", [["1"], [1, None], [2**64, 1.5], [True, 2**64]])
def test_objects_that_are_not_all_integers_are_of_a_wrong_type(stamps):
    with pytest.raises(TypeError, match="must be integers"):
        ilr.unwrap_time_stamps(stamps)
