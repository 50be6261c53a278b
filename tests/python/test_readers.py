"""The four readers on damaged, 0xAA-rich and cut logs: against the literal model of the scan,
and byte for byte against the Octave readers on the same logs."""

import numpy as np
import pytest

import imu_log_readers as ilr
import logs
from conftest import LOG_CASES, case_id

DTYPES = {">i2": np.int16, ">u4": np.uint32, "u1": np.uint8, ">f4": np.float32, ">i4": np.int32}


def whole_read(reader, count, path):
    function = getattr(ilr, reader)
    return function(path) if count is None else function(path, count)


@pytest.mark.parametrize("case", LOG_CASES, ids=case_id)
def test_outputs_follow_the_literal_scan(case, case_logs):
    reader, count, _ = case
    log = case_logs[case].read_bytes()
    model = logs.reference_scan(log, logs.frame_length(reader, count))
    expected = logs.model_outputs(reader, count, model["frames"])
    result = whole_read(reader, count, case_logs[case])
    assert result.names == tuple(expected)
    assert result.marks == model["marks"]
    assert result.frames == len(model["frames"])
    for name, stored in zip(result.names, (f[3] for f in logs.FORMATS[reader][1](count or 0))):
        array = result[name]
        assert array.dtype == DTYPES[stored], name
        assert array.shape == expected[name].shape, name
        assert array.tobytes() == expected[name].tobytes(), name
        # The array holds the memory the scan wrote: no base array, one owner.
        assert array.base is not None and not isinstance(array.base, np.ndarray), name


@pytest.mark.parametrize("case", LOG_CASES, ids=case_id)
def test_outputs_are_the_octave_readers_bytes(case, case_logs, octave_outputs):
    reader, count, _ = case
    outputs, marks = octave_outputs[case]
    result = whole_read(reader, count, case_logs[case])
    assert result.marks == marks
    assert [array.tobytes() for array in result] == outputs


def test_the_test_logs_hold_frames_and_damage(case_logs):
    # Each kind of log is only worth its cases if it really has both.
    for case, path in case_logs.items():
        reader, count, kind = case
        model = logs.reference_scan(path.read_bytes(), logs.frame_length(reader, count))
        assert len(model["frames"]) > 10, case
        assert model["marks"] > 0 or kind == "cut", case
        assert model["tail_bytes"] > 0 or kind == "aa_rich", case


def test_results_unpack_in_the_matlab_order(case_logs):
    path = case_logs[("array_inertial_scan", 4, "damaged")]
    inertial, time_stamps, raw = ilr.array_inertial_scan(path, 4)
    result = ilr.array_inertial_scan(path, 4)
    assert inertial.tobytes() == result.inertial.tobytes()
    assert time_stamps.tobytes() == result["time_stamps"].tobytes()
    assert raw.shape == (result.frames, 52)
    (records,) = ilr.record14_scan(case_logs[("record14_scan", None, "cut")])
    assert records.shape[1] == 14
    with pytest.raises(KeyError):
        result["records"]
