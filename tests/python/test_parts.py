"""Parts against whole reads, the survey against whole reads and the literal model, and
guesses on logs whose format is known."""

import numpy as np
import pytest

import imu_log_readers as ilr
import logs
from conftest import LOG_CASES, case_id


def whole_read(reader, count, path):
    return ilr.read(path, reader, count)


def all_parts(path, reader, count, max_frames, **options):
    return list(ilr.iter_parts(path, reader, count, max_frames=max_frames, **options))


@pytest.mark.parametrize("max_frames", [1, 2, 7, 10**6])
@pytest.mark.parametrize("case", LOG_CASES, ids=case_id)
def test_parts_joined_are_the_whole_read(case, max_frames, case_logs):
    reader, count, _ = case
    path = case_logs[case]
    log = path.read_bytes()
    length = logs.frame_length(reader, count)
    whole = whole_read(reader, count, path)
    parts = all_parts(path, reader, count, max_frames)
    assert [p.done for p in parts] == [False] * (len(parts) - 1) + [True]
    start = 0
    for part in parts:
        # Each part is the literal scan of the rest of the log with room for max_frames.
        model = logs.reference_scan(log[start:], length, max_frames)
        assert (part.frames, part.marks, part.next) == (
            len(model["frames"]), model["marks"], start + model["next"])
        if not part.done:
            assert part.frames == max_frames
        start = part.next
    assert sum(p.marks for p in parts) == whole.marks
    for name in whole.names:
        joined = np.concatenate([p[name] for p in parts])
        assert joined.dtype == whole[name].dtype
        assert joined.tobytes() == whole[name].tobytes(), name


@pytest.mark.parametrize("options", [
    {"raw": False},
    {"headers": True, "offsets": True},
    {"raw": False, "headers": True, "offsets": True},
])
@pytest.mark.parametrize("case", LOG_CASES[::3], ids=case_id)
def test_part_options_add_headers_and_offsets_and_drop_raw(case, options, case_logs):
    reader, count, _ = case
    path = case_logs[case]
    length = logs.frame_length(reader, count)
    model = logs.reference_scan(path.read_bytes(), length)
    whole = ilr.read(path, reader, count)
    parts = all_parts(path, reader, count, 3, **options)
    names = [n for n in whole.names if options.get("raw", True) or n != "raw"]
    names += [n for n in ("headers", "offsets") if options.get(n)]
    assert all(p.names == tuple(names) for p in parts)
    joined = {n: np.concatenate([p[n] for p in parts]) for n in names}
    for name in whole.names:
        if name in joined:
            assert joined[name].tobytes() == whole[name].tobytes(), name
    if options.get("headers"):
        expected = np.array([list(f[1:4]) for f in model["frames"]], dtype=np.uint8)
        assert joined["headers"].dtype == np.uint8
        assert joined["headers"].shape == (len(model["frames"]), 3)
        assert joined["headers"].tobytes() == expected.tobytes()
    if options.get("offsets"):
        assert joined["offsets"].dtype == np.int64
        assert joined["offsets"].tolist() == model["offsets"]


@pytest.mark.parametrize("past_end", [0, 1, 1000])
def test_a_start_at_or_past_the_end_gives_an_empty_part_that_is_done(past_end, case_logs):
    path = case_logs[("array_inertial_scan", 4, "damaged")]
    start = path.stat().st_size + past_end
    part = ilr.read(path, "array_inertial_scan", 4, start=start, headers=True, offsets=True)
    assert (part.frames, part.marks, part.done, part.next) == (0, 0, True, start)
    assert [a.shape for a in part] == [(0, 24), (0,), (0, 52), (0, 3), (0,)]


def test_a_start_inside_the_log_resyncs_from_there(case_logs):
    path = case_logs[("record14_scan", None, "damaged")]
    log = path.read_bytes()
    model = logs.reference_scan(log[5:], 62)
    part = ilr.read(path, "record14_scan", start=5, offsets=True)
    assert part.marks == model["marks"] and part.done
    assert part.offsets.tolist() == [5 + o for o in model["offsets"]]


def test_the_log_reader_reads_parts_until_done(case_logs):
    path = case_logs[("array_thermal_scan", 12, "aa_rich")]
    whole = ilr.array_thermal_scan(path, 12)
    reader = ilr.LogReader(path, "array_thermal_scan", 12, max_frames=4)
    assert reader.has_data() and reader.progress() == 0.0
    first = reader.read()
    assert 0 < reader.progress() < 1 and first.frames == 4
    rest = list(reader)
    assert not reader.has_data() and reader.progress() == 1.0
    parts = [first] + rest
    assert np.concatenate([p.temperatures for p in parts]).tobytes() == whole.temperatures.tobytes()
    assert sum(p.marks for p in parts) == whole.marks
    after = reader.read()
    assert after.frames == 0 and after.marks == 0 and after.done
    reader.reset()
    assert reader.has_data()
    assert reader.read().temperatures.tobytes() == first.temperatures.tobytes()


@pytest.mark.parametrize("case", LOG_CASES, ids=case_id)
def test_info_is_what_a_whole_read_finds(case, case_logs):
    reader, count, _ = case
    path = case_logs[case]
    log = path.read_bytes()
    length = logs.frame_length(reader, count)
    # The whole scan: the bytes after the last frame that a read has room for are the cut tail.
    model = logs.reference_scan(log, length)
    found = ilr.info(path, reader, count)
    whole = ilr.read(path, reader, count)
    assert (found.frames, found.marks) == (whole.frames, whole.marks)
    assert (found.bytes, found.frame_length, found.tail_bytes) == (
        len(log), length, model["tail_bytes"])
    assert found.rejected.dtype == np.int64 and found.rejected.shape == (len(model["runs"]), 3)
    assert found.rejected.tolist() == model["runs"]
    assert found.rejected[:, 2].sum() == found.marks
    if reader == "record14_scan":
        assert found.first_time_stamp is None and found.last_time_stamp is None
    else:
        stamps = [int.from_bytes(f[4:8], "big") for f in model["frames"]]
        assert (found.first_time_stamp, found.last_time_stamp) == (stamps[0], stamps[-1])
        assert whole.time_stamps[[0, -1]].tolist() == [stamps[0], stamps[-1]]


def test_info_of_a_log_without_frames(tmp_path):
    path = tmp_path / "garbage.bin"
    path.write_bytes(bytes([0xAA, 1, 2, 3]) * 30 + b"\xaa\x00")
    found = ilr.info(path, "single_float_scan")
    model = logs.reference_scan(path.read_bytes(), 34)
    assert found.frames == 0 and found.marks == model["marks"] > 0
    assert found.first_time_stamp is None and found.last_time_stamp is None
    assert found.rejected.tolist() == model["runs"] == [[0, 122, model["marks"]]]


def clean_log(rng, length, count):
    return b"".join(logs.random_frames(rng, count, length))


def test_guess_finds_the_format_of_clean_and_damaged_logs(tmp_path):
    rng = np.random.default_rng(7)
    cases = {
        "inertial4.bin": (clean_log(rng, 58, 300), ("array_inertial_scan", 4, 58)),
        "thermal3.bin": (logs.damaged_log(rng, 16, 400), ("array_thermal_scan", 3, 16)),
        "records.bin": (clean_log(rng, 62, 100), ("record14_scan", None, 62)),
    }
    for name, (log, best) in cases.items():
        (tmp_path / name).write_bytes(log)
        guesses = ilr.guess(tmp_path / name)
        # Readers that share the frame length share the best place (62 = 2 * 26 + 10).
        assert guesses and best in [tuple(g[:3]) for g in guesses
                                    if g.fraction == guesses[0].fraction], name
        assert all(0.5 <= g.fraction <= 1 for g in guesses)
        assert [g.fraction for g in guesses] == sorted((g.fraction for g in guesses), reverse=True)


def test_guess_lists_every_reader_of_a_shared_frame_length_in_table_order(tmp_path):
    path = tmp_path / "float.bin"
    path.write_bytes(clean_log(np.random.default_rng(3), 34, 200))
    guesses = ilr.guess(path)
    assert [tuple(g[:3]) for g in guesses] == [
        ("array_inertial_scan", 2, 34),
        ("array_thermal_scan", 12, 34),
        ("single_float_scan", None, 34),
    ]
    assert {g.fraction for g in guesses} == {1.0}


def header_rich_junk(rng, size):
    """Bytes of which each is 0xAA half the time: a candidate at every length every other byte,
    and now and then one that passes its checksum by chance."""
    junk = rng.integers(0, 256, size, dtype=np.uint8)
    junk[rng.random(size) < 0.5] = 0xAA
    return junk.tobytes()


def test_guess_gives_nothing_for_header_rich_junk_of_1_to_16_kib(tmp_path):
    rng = np.random.default_rng(11)
    path = tmp_path / "junk.bin"
    for trial in range(40):
        size = 1024 * (1 + trial % 16)
        path.write_bytes(header_rich_junk(rng, size))
        assert ilr.guess(path) == [], (trial, size)


def test_guess_ranks_a_small_log_first_behind_junk(tmp_path):
    # 150 frames of one thermal IMU behind 300 bytes of junk: a chance frame of a long length in
    # the junk would cover more of the log than the log's own frames.
    rng = np.random.default_rng(5)
    path = tmp_path / "prefixed.bin"
    length = logs.frame_length("array_thermal_scan", 1)
    for trial in range(20):
        path.write_bytes(header_rich_junk(rng, 300) + clean_log(rng, length, 150))
        best = ilr.guess(path)[0]
        assert (best.reader, best.imu_count, best.tie) == ("array_thermal_scan", 1, False), trial


def float_log(rng, count):
    values = rng.normal(0, 9.81, (count, 6)).astype(">f4")
    return b"".join(logs.make_frame(bytes(3) + (10 * k).to_bytes(4, "big") + v.tobytes(), 34)
                    for k, v in enumerate(values))


def test_guess_ties_are_marked_and_content_puts_single_float_first(tmp_path):
    path = tmp_path / "float.bin"
    path.write_bytes(float_log(np.random.default_rng(2), 40))
    guesses = ilr.guess(path)
    assert [tuple(g[:3]) for g in guesses] == [
        ("single_float_scan", None, 34),
        ("array_inertial_scan", 2, 34),
        ("array_thermal_scan", 12, 34),
    ]
    assert all(g.tie and g.offset == 0 for g in guesses)


def test_guess_looks_past_a_first_window_of_zeros_and_from_an_offset(tmp_path):
    log = clean_log(np.random.default_rng(4), 58, 400)
    path = tmp_path / "late.bin"
    path.write_bytes(bytes(1_100_000) + log)
    best = ilr.guess(path)[0]
    assert best[:3] == ("array_inertial_scan", 4, 58) and best.offset >= 1_048_576
    assert ilr.guess(path, offset=1_100_000)[0][:3] == ("array_inertial_scan", 4, 58)
    assert ilr.guess(path, offset=1_100_000 + len(log)) == []


@pytest.mark.parametrize("offset, error", [(-1, ValueError), (2**63, ValueError),
                                           (1.0, TypeError), (True, TypeError)])
def test_guess_refuses_an_offset_no_log_has(offset, error, tmp_path):
    path = tmp_path / "log.bin"
    path.write_bytes(clean_log(np.random.default_rng(1), 58, 10))
    with pytest.raises(error):
        ilr.guess(path, offset=offset)


@pytest.mark.parametrize("content", [b"", bytes(range(256)) * 64, b"\xaa" * 5000])
def test_guess_is_empty_when_nothing_fits(content, tmp_path):
    path = tmp_path / "nothing.bin"
    path.write_bytes(content)
    assert ilr.guess(path) == []
