"""One clock: every path numbers each frame and unwraps its time stamp as the whole read does.

The logs are damaged and their stamps wrap past 2**32 and then step back across the wrap. A
frame is known by its offset: on every path (a whole read, parts one after another, the reader,
parts read with clock=, parts from index blocks, planned parts, ranges of frames and of stamps
with and without an index, their tables and exports) it must carry the whole read's number and
the whole read's unwrapped stamp, the latter worked out here step by step in Python integers.
"""

import pickle
import warnings

import numpy as np
import pytest

import imu_log_readers as ilr
import logs
from imu_log_readers import _core, _plan

TURN = 2**32
COUNT = 300  # frames written; wrapping_log wraps them at 75 and steps back at 150
READERS = [("array_inertial_scan", 3), ("array_thermal_scan", 2), ("single_float_scan", None),
           ("record14_scan", None)]
RATE_MESSAGE = "tick_hz should be a positive finite number of ticks a second"


class Log:
    def __init__(self, reader, count, path):
        self.reader, self.count, self.path = reader, count, path
        self.whole = ilr.read(path, reader, count, offsets=True)
        self.number_of = {int(o): n for n, o in enumerate(self.whole.offsets)}
        self.stamped = "time_stamps" in self.whole.names
        self.unwrapped = logs.exact_unwrapped(self.whole.time_stamps) if self.stamped else None

    @property
    def part_bytes(self):
        """Plans of ten parts, cut in frames and damage alike."""
        return self.path.stat().st_size // 10

    def read(self, **options):
        return ilr.read(self.path, self.reader, self.count, offsets=True, **options)


@pytest.fixture(scope="module", params=READERS, ids=lambda c: c[0])
def log(request, tmp_path_factory):
    reader, count = request.param
    path = tmp_path_factory.mktemp("clock") / f"{reader}.bin"
    path.write_bytes(logs.wrapping_log(np.random.default_rng(17),
                                       logs.frame_length(reader, count), COUNT))
    found = Log(reader, count, path)
    assert found.whole.marks > 0
    if found.stamped:
        assert max(found.unwrapped) > TURN and min(found.unwrapped) < TURN
        assert any(b < a for a, b in zip(found.unwrapped, found.unwrapped[1:]))
    return found


def expect_on_clock(log, part, where, consecutive=True):
    """The part's frames carry the whole read's numbers and unwrapped stamps."""
    numbers = [log.number_of[int(o)] for o in part.offsets]
    assert part.first_frame is not None, where
    if numbers:
        assert part.first_frame == numbers[0], where
    if consecutive:
        assert numbers == list(range(part.first_frame, part.first_frame + part.frames)), where
    if log.stamped:
        ticks = part.unwrapped_time_stamps
        assert ticks.dtype == np.int64, where
        assert ticks.tolist() == [log.unwrapped[n] for n in numbers], where
    else:
        assert part.unwrapped_time_stamps is None, where
    return numbers


def whole_read(log):
    return [log.read()]


def parts_in_order(log):
    return list(ilr.iter_parts(log.path, log.reader, log.count, max_frames=7, offsets=True))


def log_reader(log):
    return list(ilr.LogReader(log.path, log.reader, log.count, max_frames=5, offsets=True))


def read_with_clock(log):
    # The clock travels as a pickle would take it to another process.
    parts, start, clock = [], 0, None
    while True:
        part = log.read(start=start, max_frames=11, clock=clock)
        parts.append(part)
        if part.done:
            return parts
        start, clock = part.next, pickle.loads(pickle.dumps(part.next_clock))


def planned_parts(log):
    plan = ilr.plan_parts(log.path, log.reader, log.count, part_bytes=log.part_bytes, threads=3)
    assert len(plan) == 10
    parts = [log.read(start=p.start, stop=p.stop, clock=p.clock) for p in reversed(plan)][::-1]
    for p, part in zip(plan, parts):
        assert (p.first_frame, p.frames) == (part.first_frame, part.frames)
        if log.stamped and part.frames:
            ticks = part.unwrapped_time_stamps
            assert (p.first_unwrapped, p.last_unwrapped) == (ticks[0], ticks[-1])
        else:
            assert p.first_unwrapped is None and p.last_unwrapped is None
    return parts


# Paths that read the log part after part: the parts hold the whole read, in order.
IN_ORDER = {"whole read": whole_read, "iter_parts": parts_in_order, "LogReader": log_reader,
            "read with clock=": read_with_clock, "planned parts": planned_parts}


@pytest.mark.parametrize("path", IN_ORDER)
def test_parts_in_order_are_on_the_whole_reads_clock(path, log):
    parts = IN_ORDER[path](log)
    seen = 0
    for k, part in enumerate(parts):
        expect_on_clock(log, part, (path, k))
        assert part.first_frame == seen, (path, k)
        seen += part.frames
    assert seen == log.whole.frames
    # The clock after the last part is the whole read's after its last frame.
    assert parts[-1].next_clock == log.whole.next_clock
    assert parts[-1].next_clock.frame == log.whole.frames


def test_parts_read_from_index_blocks_are_on_the_whole_reads_clock(log, tmp_path):
    built = ilr.index(log.path, log.reader, log.count, block_frames=16)
    saved = tmp_path / "log.idx"
    built.save(saved)
    assert len(built.blocks) > 10
    for b, (first, offset) in enumerate(built.blocks[:, :2].tolist()):
        for given in (built, saved):
            part = log.read(start=offset, max_frames=9, index=given)
            assert part.first_frame == first
            expect_on_clock(log, part, ("block", b))
    # Between blocks the index knows nothing.
    between = int(built.blocks[3, 1]) + 1
    assert log.read(start=between, index=built).first_frame is None


def frame_ranges(k):
    """Ranges of frames at the log's start, across its wrap and step back, empty, and past its
    end, of a log of k frames."""
    return [(0, 10), (37, 120), (150, 151), (100, 100), (k - 5, k + 10), (k + 3, None),
            (3, None)]


@pytest.mark.parametrize("indexed", [False, True], ids=["built for the call", "index="])
def test_frame_ranges_are_on_the_whole_reads_clock(indexed, log):
    built = ilr.index(log.path, log.reader, log.count, block_frames=16) if indexed else None
    k = log.whole.frames
    for a, b in frame_ranges(k):
        part = log.read(frames=(a, b), index=built)
        numbers = expect_on_clock(log, part, (a, b))
        assert numbers == list(range(k))[a:b], (a, b)
        assert part.first_frame == min(a, k)
    # A frame range goes on, as a part does, from its next_clock.
    part = log.read(frames=(40, 60), index=built)
    after = log.read(start=part.next, max_frames=30, clock=part.next_clock)
    assert after.first_frame == 60
    expect_on_clock(log, after, "after a range")


def stamp_ranges(u):
    """Ranges of stamps around the wrap and across the step back, and ones with decimal ends."""
    return [(u[0], u[0] + 100), (TURN - 50, TURN + 50), (u[160], u[160] + 100),
            (u[-1] - 30, None), (None, TURN), (u[10] - 0.5, u[20] + 0.7), (u[30] + 0.2, u[31]),
            (TURN * 5, None)]


@pytest.mark.parametrize("indexed", [False, True], ids=["built for the call", "index="])
def test_stamp_ranges_are_on_the_whole_reads_clock(indexed, log):
    if not log.stamped:
        pytest.skip("record14_scan's frames have no time stamps")
    built = ilr.index(log.path, log.reader, log.count, block_frames=16) if indexed else None
    u = log.unwrapped
    for t0, t1 in stamp_ranges(u):
        part = log.read(time_stamps=(t0, t1), index=built)
        numbers = expect_on_clock(log, part, (t0, t1), consecutive=False)
        low = -np.inf if t0 is None else t0
        high = np.inf if t1 is None else t1
        assert numbers == [n for n, t in enumerate(u) if low <= t <= high], (t0, t1)
    # Both stretches of the stamps that come twice, before the step back and after it.
    twice = log.read(time_stamps=(u[160], u[160] + 100))
    assert len(set(twice.unwrapped_time_stamps.tolist())) < twice.frames


def test_the_readme_example_finds_the_part_again_on_a_wrapped_log(log):
    # A part past the wrap, t its unwrapped stamps, and the range from its first to its last.
    if not log.stamped:
        pytest.skip("record14_scan's frames have no time stamps")
    part = log.read(frames=(200, 240))
    assert part.time_stamps[0] < 2000  # its own stamps have wrapped: 2**32 below the count
    t = part.unwrapped_time_stamps
    again = log.read(time_stamps=(t[0], t[-1]))
    assert again.frames == part.frames == 40
    assert again.offsets.tolist() == part.offsets.tolist()


def test_tables_are_indexed_on_the_whole_reads_clock(log):
    pd = pytest.importorskip("pandas")
    parts = (parts_in_order(log) + planned_parts(log) + [log.read(frames=(37, 120))]
             + ([log.read(time_stamps=(TURN - 50, TURN + 50))] if log.stamped else []))
    for k, part in enumerate(parts):
        index = part.to_pandas().index
        numbers = [log.number_of[int(o)] for o in part.offsets]
        if log.stamped:
            assert index.name == "time_stamp" and index.dtype == np.int64
            assert index.tolist() == [log.unwrapped[n] for n in numbers], k
        else:
            assert isinstance(index, pd.RangeIndex) and index.name == "frame"
            assert index.tolist() == numbers, k
    joined = pd.concat([p.to_pandas() for p in parts_in_order(log)])
    assert joined.index.equals(log.whole.to_pandas().index)


def test_a_bare_start_past_0_reads_the_frames_on_no_clock(log):
    part = log.read(start=100, max_frames=20)
    same = log.whole.offsets.tolist().index(part.offsets[0])
    assert part.offsets.tolist() == log.whole.offsets.tolist()[same:same + part.frames]
    assert part.first_frame is None and part.unwrapped_time_stamps is None
    assert not part.next_clock.known and part.next_clock.frame is None
    with pytest.raises(ValueError, match="clock=.*index="):
        part.to_pandas()
    if log.stamped:
        with pytest.raises(ValueError, match="clock="):
            part.seconds(1000)
    # The parts after it stay off the clock, and the start of the log is on it whatever is given.
    after = log.read(start=part.next, max_frames=20, clock=part.next_clock)
    assert after.first_frame is None
    assert log.read(max_frames=3, clock=part.next_clock).first_frame == 0


def test_seconds_count_from_the_logs_first_frame(log):
    hz = 1000.0
    parts = read_with_clock(log)
    if not log.stamped:
        for call in (lambda: parts[1].seconds(hz), lambda: parts[1].to_pandas(tick_hz=hz)):
            with pytest.raises(ValueError, match="time stamps"):
                call()
        return
    pd = pytest.importorskip("pandas")
    u = log.unwrapped
    for part in parts[1:4] + [log.read(time_stamps=(TURN - 50, TURN + 50)), log.whole]:
        numbers = [log.number_of[int(o)] for o in part.offsets]
        seconds = part.seconds(hz)
        assert seconds.dtype == np.float64
        assert seconds.tolist() == [(u[n] - u[0]) / hz for n in numbers]
        index = part.to_pandas(tick_hz=hz).index
        assert isinstance(index, pd.TimedeltaIndex) and index.name == "time"
        assert index.equals(pd.TimedeltaIndex(pd.to_timedelta(seconds, unit="s"), name="time"))
    found = ilr.info(log.path, log.reader, log.count, tick_hz=hz)
    assert found.duration_seconds == found.duration / hz
    assert found.median_step_seconds == found.median_step / hz
    summed = ilr.summary(log.path, log.reader, log.count, frames=(10, 200), tick_hz=hz)
    assert summed.duration_seconds == (u[199] - u[10]) / hz
    assert summed.median_step_seconds == summed.median_step / hz
    plain = ilr.info(log.path, log.reader, log.count)
    assert plain.duration_seconds is None and plain.median_step_seconds is None


@pytest.mark.parametrize("rate, error", [(0, ValueError), (-1000.0, ValueError),
                                         (float("inf"), ValueError), (float("nan"), ValueError),
                                         (10**400, ValueError), ("1000", TypeError),
                                         (True, TypeError), (None, TypeError)])
def test_a_rate_that_counts_no_seconds_is_refused(rate, error, log, tmp_path):
    message = RATE_MESSAGE if error is ValueError else "tick_hz"
    calls = [lambda: log.whole.seconds(rate)]
    if rate is not None:  # None is no rate at all for the companions
        calls += [lambda: log.whole.to_pandas(tick_hz=rate),
                  lambda: ilr.export(log.path, tmp_path / "out.csv", log.reader, log.count,
                                     tick_hz=rate),
                  lambda: ilr.info(log.path, log.reader, log.count, tick_hz=rate),
                  lambda: ilr.summary(log.path, log.reader, log.count, tick_hz=rate)]
    for call in calls:
        with pytest.raises(error, match=message):
            call()


EXPORT_RANGES = [{}, {"frames": (37, 150)}, {"frames": slice(3, None)},
                 {"time_stamps": (TURN - 50, TURN + 600)},
                 {"frames": (20, 200), "time_stamps": (TURN - 300, TURN + 600.5)}]


@pytest.mark.parametrize("kind", ["csv", "npz", "hdf5"])
@pytest.mark.parametrize("chosen", EXPORT_RANGES, ids=lambda c: ",".join(c) or "whole")
def test_exports_write_the_whole_reads_numbers_stamps_and_seconds(kind, chosen, log, tmp_path):
    if "time_stamps" in chosen and not log.stamped:
        pytest.skip("record14_scan's frames have no time stamps")
    hz = 250.0 if log.stamped else None
    keep = selected(log, chosen)
    out = tmp_path / f"out.{'h5' if kind == 'hdf5' else kind}"
    done = ilr.export(log.path, out, log.reader, log.count, part_frames=13, tick_hz=hz,
                      **chosen)
    assert done.frames == len(keep)
    u = log.unwrapped
    if kind == "csv":
        table = np.loadtxt(out, delimiter=",", skiprows=1, ndmin=2)
        header = out.read_text().splitlines()[0].split(",")
        first = [int(x) for x in np.loadtxt(out, delimiter=",", skiprows=1, usecols=0,
                                            dtype=np.int64, ndmin=1)]
        if log.stamped:
            assert header[:2] == ["time_stamp", "seconds"]
            assert first == [u[n] for n in keep]
            assert table[:, 1].tolist() == [(u[n] - u[0]) / hz for n in keep]
        else:
            assert header[0] == "frame" and first == keep
        return
    if kind == "npz":
        with np.load(out) as z:
            arrays = {name: z[name] for name in z.files}
    else:
        h5py = pytest.importorskip("h5py")
        with h5py.File(out, "r") as f:
            arrays = {name: f[name][()] for name in f}
            if hz is not None:
                assert f.attrs["tick_hz"] == hz
    assert arrays[log.whole.names[0]].tobytes() == log.whole[log.whole.names[0]][keep].tobytes()
    if log.stamped:
        assert arrays["seconds"].dtype == np.float64
        assert arrays["seconds"].tolist() == [(u[n] - u[0]) / hz for n in keep]
    else:
        assert "seconds" not in arrays


def selected(log, chosen):
    """The numbers of the whole read's frames that a range of export selects."""
    numbers = list(range(log.whole.frames))
    frames = chosen.get("frames")
    if isinstance(frames, slice):
        numbers = numbers[frames]
    elif frames is not None:
        numbers = numbers[frames[0]:frames[1]]
    if "time_stamps" in chosen:
        t0, t1 = chosen["time_stamps"]
        numbers = [n for n in numbers if t0 <= log.unwrapped[n] <= t1]
    return numbers


def test_export_marks_are_those_read_gives(log, tmp_path):
    out = tmp_path / "out.npz"
    assert ilr.export(log.path, out, log.reader, log.count, part_frames=7).marks == \
        log.whole.marks
    for frames in ((0, 40), (3, 150), (100, None)):
        done = ilr.export(log.path, out, log.reader, log.count, part_frames=7, frames=frames)
        assert done.marks == log.read(frames=frames).marks, frames


def test_an_export_of_a_reader_without_stamps_takes_no_rate(log, tmp_path):
    if log.stamped:
        pytest.skip("the reader has time stamps")
    with pytest.raises(ValueError, match="no time stamps"):
        ilr.export(log.path, tmp_path / "out.csv", log.reader, tick_hz=1000)
    assert list(tmp_path.iterdir()) == []


def test_records_made_elsewhere_stitch_into_the_plan(log):
    # As to_dask makes them on workers: each record pickled on its way to the stitch.
    size = log.path.stat().st_size
    count = log.count or 0
    records = [pickle.loads(pickle.dumps(_plan.range_record(log.path, log.reader, count, a, b)))
               for a, b in _plan.cuts(size, log.part_bytes)]
    stitched = _plan.stitch(log.path, log.reader, count, records)
    planned = ilr.plan_parts(log.path, log.reader, log.count, part_bytes=log.part_bytes)
    fields = ("start", "stop", "frames", "marks", "first_frame", "first_unwrapped",
              "last_unwrapped", "nondecreasing", "clock")
    assert [[getattr(p, f) for f in fields] for p in stitched] == \
        [[getattr(p, f) for f in fields] for p in planned]


def test_clocks_are_opaque_values_that_pickle():
    clock = _core.clock_at_start()
    assert clock.known and clock.frame == 0 and clock.last_unwrapped is None
    assert pickle.loads(pickle.dumps(clock)) == clock and clock != "clock"
    with pytest.raises(TypeError):
        ilr.FrameClock()


def test_deprecated_names_warn_and_give_the_unwrapped_stamps(log):
    if not log.stamped:
        pytest.skip("record14_scan's frames have no time stamps")
    found = ilr.summary(log.path, log.reader, log.count)
    planned = ilr.plan_parts(log.path, log.reader, log.count, part_bytes=log.part_bytes)[2]
    for thing, old, now in ((found, "first_time_stamp", "first_unwrapped"),
                            (found, "last_time_stamp", "last_unwrapped"),
                            (planned, "first_time_stamp", "first_unwrapped"),
                            (planned, "last_time_stamp", "last_unwrapped")):
        with pytest.warns(DeprecationWarning, match=f"{old} is deprecated.*{now}") as caught:
            value = getattr(thing, old)
        assert value == getattr(thing, now) and value is not None
        assert caught[0].filename == __file__
    assert found.first_unwrapped == log.unwrapped[0]
    assert found.last_unwrapped == log.unwrapped[-1]
    # info's are the raw stamps, under their own names, with no warning.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        info = ilr.info(log.path, log.reader, log.count)
        assert info.first_time_stamp == log.whole.time_stamps[0] == log.unwrapped[0] % TURN
        assert info.last_unwrapped == log.unwrapped[-1]
        fields = found.as_dict()
    assert fields["first_time_stamp"] == fields["first_unwrapped"] == log.unwrapped[0]


PLAIN_READERS = [
    (lambda p, **o: ilr.array_inertial_scan(p, 5, **o), "array_inertial_scan", 5),
    (lambda p, **o: ilr.array_thermal_scan(p, 23, **o), "array_thermal_scan", 23),
    (lambda p, **o: ilr.single_float_scan(p, **o), "single_float_scan", None),
    (lambda p, **o: ilr.record14_scan(p, **o), "record14_scan", None),
]


@pytest.mark.parametrize("call, reader, count", PLAIN_READERS, ids=[r[1] for r in PLAIN_READERS])
def test_a_plain_reader_of_the_wrong_layout_warns_as_info_does(call, reader, count, tmp_path):
    # Frames of 4 IMUs (58 bytes), read with layouts of other lengths.
    path = tmp_path / "four.bin"
    path.write_bytes(logs.damaged_log(np.random.default_rng(3), 58, 60))
    with pytest.warns(ilr.ImplausibleLayoutWarning) as caught:
        got = call(path, threads=2)
    assert len(caught) == 1 and caught[0].filename == __file__
    text = str(caught[0].message)
    assert "\n" not in text and "4-IMU array_inertial_scan layout covers" in text
    with pytest.warns(ilr.ImplausibleLayoutWarning) as surveyed:
        ilr.info(path, reader, count)
    assert str(surveyed[0].message) == text
    read = ilr.read(path, reader, count)
    assert [a.tobytes() for a in got] == [a.tobytes() for a in read] and got.marks == read.marks
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ilr.array_inertial_scan(path, 4)
