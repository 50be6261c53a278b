"""A caller of every public name, type-checked (mypy --strict) against the installed package.

Never run: scripts/python_tests.sh checks it with mypy, so that the package's marker (py.typed)
and the compiled module's stubs are installed with it and its public names keep their types.
A name whose type goes wrong, or that loses its annotations, fails the check here.
"""

import sys
from typing import List, Optional, Tuple

import numpy as np
import numpy.typing as npt

import imu_log_readers as ilr


def whole_reads(path: str) -> Tuple[int, int]:
    inertial, stamps, raw = ilr.array_inertial_scan(path, 4)
    temperatures: npt.NDArray[np.int16] = ilr.array_thermal_scan(path, 8).temperatures
    floats: ilr.Result = ilr.single_float_scan(path)
    records: npt.NDArray[np.int32] = ilr.record14_scan(path).records
    marks: int = floats.marks
    return marks + len(inertial) + len(temperatures) + len(records), int(stamps[0]) + raw.size


def parts(path: str) -> Optional[int]:
    part: ilr.Part = ilr.read(path, "array_inertial_scan", 4, max_frames=100, raw=False)
    following: int = part.next
    done: bool = part.done
    for each in ilr.iter_parts(path, "single_float_scan", max_frames=10):
        following += each.frames
    reader = ilr.LogReader(path, "record14_scan", max_frames=5)
    while reader.has_data():
        following += reader.read().frames
    share: float = reader.progress()
    return None if done else following + int(share)


def companions(path: str) -> List[str]:
    found: ilr.Info = ilr.info(path, "array_inertial_scan", 4)
    rejected: npt.NDArray[np.int64] = found.rejected
    first: Optional[int] = found.first_time_stamp
    best: List[ilr.Guess] = ilr.guess(path)
    seconds: npt.NDArray[np.float64] = ilr.unwrap_time_stamps(np.arange(3, dtype=np.uint32))
    names: Tuple[str, ...] = ilr.READER_NAMES
    formats: Tuple[str, ...] = ilr.FORMAT_NAMES
    return [g.reader for g in best] + list(names) + list(formats) + [
        str(first), str(rejected.shape), str(seconds.dtype), ilr.__version__]


def many(paths: List[str]) -> List[float]:
    results: List[ilr.Result] = ilr.read_many(paths, "array_inertial_scan", 4, raw=False)
    means: List[float] = ilr.map_logs(lambda r: float(r.inertial.mean()), paths,
                                      "array_inertial_scan", 4, threads=2)
    return means + [float(r.frames) for r in results]


def files(path: str) -> int:
    done: ilr.Exported = ilr.export(path, "log.h5", "array_inertial_scan", 4, frames=(0, 10),
                                    time_stamps=(None, 500), raw=True, compress=True)
    table = ilr.array_inertial_scan(path, 4).to_pandas(raw=True)
    arrow = ilr.array_inertial_scan(path, 4).to_arrow(values="list", raw=True, tick_hz=1e6)
    dataset = ilr.to_ray([path], "array_inertial_scan", 4, part_bytes=2**20, raw=True)
    return done.frames + len(table) + int(arrow.num_rows) + int(dataset.count())


def warning_class() -> type:
    return ilr.GuessedLayoutWarning


def ranges(path: str) -> float:
    index: ilr.LogIndex = ilr.index(path, "array_inertial_scan", 4, block_frames=1024)
    index.save("log.idx")
    loaded: ilr.LogIndex = ilr.LogIndex.load("log.idx")
    blocks: npt.NDArray[np.int64] = loaded.blocks
    part: ilr.Part = ilr.read(path, "array_inertial_scan", 4, frames=(10, 20), index=index)
    stamped: ilr.Part = ilr.read(path, "array_inertial_scan", 4, time_stamps=(0, 500))
    sized: ilr.Part = ilr.read(path, "array_inertial_scan", 4, max_bytes=1 << 20)
    found: ilr.Summary = ilr.summary(path, "array_inertial_scan", 4, frames=(0, 100))
    means: npt.NDArray[np.float64] = found.mean
    step: Optional[float] = found.median_step
    warned: type = ilr.ImplausibleLayoutWarning
    unwrapped: Optional[int] = ilr.info(path, "array_inertial_scan", 4).last_unwrapped
    return (float(means.sum()) + (step or 0.0) + part.frames + stamped.frames + sized.frames
            + len(blocks) + (unwrapped or 0) + len(warned.__name__))


def clock(path: str) -> float:
    part: ilr.Part = ilr.read(path, "array_inertial_scan", 4, max_frames=100)
    first: Optional[int] = part.first_frame
    ticks: Optional[npt.NDArray[np.int64]] = part.unwrapped_time_stamps
    after: Optional[ilr.FrameClock] = part.next_clock
    following = ilr.read(path, "array_inertial_scan", 4, start=part.next, clock=after)
    for each in ilr.iter_parts(path, "array_inertial_scan", 4, start=part.next, clock=after):
        following = each
    seconds: npt.NDArray[np.float64] = following.seconds(1e6)
    table = following.to_pandas(tick_hz=1e6)
    planned: List[ilr.PlannedPart] = ilr.plan_parts(path, "array_inertial_scan", 4)
    at: ilr.FrameClock = planned[0].clock
    number: int = planned[0].first_frame
    unwrapped: Optional[int] = planned[0].first_unwrapped
    read = ilr.read(path, "array_inertial_scan", 4, start=planned[0].start,
                    stop=planned[0].stop, clock=at)
    found: ilr.Summary = ilr.summary(path, "array_inertial_scan", 4, tick_hz=1e6)
    duration: Optional[float] = ilr.info(path, "array_inertial_scan", 4,
                                         tick_hz=1e6).duration_seconds
    done: ilr.Exported = ilr.export(path, "log.csv", "array_inertial_scan", 4, tick_hz=1e6)
    streamed: ilr.Exported = ilr.export(path, sys.stdout.buffer, "array_inertial_scan", 4)
    return (float(seconds.sum()) + len(table) + number + (unwrapped or 0) + (first or 0)
            + (0 if ticks is None else len(ticks)) + read.frames + (found.last_unwrapped or 0)
            + (duration or 0.0) + (found.duration_seconds or 0.0) + done.frames + streamed.frames
            + (at.frame or 0))


def envelopes(path: str) -> int:
    whole: ilr.Envelope = ilr.envelope(path, "array_inertial_scan", 4, bins=100, threads=2)
    lows: npt.NDArray[np.float64] = whole.minimum
    highs: npt.NDArray[np.float64] = whole.maximum
    counts: npt.NDArray[np.int64] = whole.count
    steps: npt.NDArray[np.int64] = whole.largest_step
    part = ilr.envelope(path, "single_float_scan", bins=10, frames=(5, 50))
    stamped = ilr.envelope(path, "array_thermal_scan", 2, bins=3, time_stamps=(0, 900))
    firsts: npt.NDArray[np.int64] = part.first_frame + stamped.first_unwrapped
    damage: npt.NDArray[np.int64] = stamped.rejected_bytes + stamped.last_unwrapped
    return (whole.frames + whole.bins + int(counts.sum()) + int(steps.max()) + lows.size +
            highs.size + firsts.size + damage.size)
