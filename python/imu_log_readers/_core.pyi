# The compiled module's functions, as the package calls them (python/src/core_binding.cpp).
# Every answer is a plain dict; its keys are listed beside each function.
from typing import Any

import numpy as np
import numpy.typing as npt

# pybind11's classes: their own metaclass, and an __init__ that takes anything and refuses it
# (the core makes them).
class _BoundType(type): ...

class _Bound(metaclass=_BoundType):
    def __init__(self, *args: Any, **kwargs: Any) -> None: ...

class FrameClock(_Bound):
    # Where the whole log's count stands at a position; made only by the core, pickled whole.
    @property
    def known(self) -> bool: ...
    @property
    def frame(self) -> int | None: ...
    @property
    def last_unwrapped(self) -> int | None: ...
    @property
    def origin(self) -> int | None: ...
    def __eq__(self, other: object) -> bool: ...
    def __getstate__(self) -> tuple[bool, int, bool, int, int, bool, int]: ...
    def __setstate__(self, state: tuple[bool, int, bool, int, int, bool, int]) -> None: ...

class RangeRecord(_Bound):
    # What the scan of one range of a plan found; pickled whole, to travel from a worker.
    @property
    def start(self) -> int: ...
    @property
    def stop(self) -> int | None: ...
    @property
    def error(self) -> int: ...
    def __getstate__(self) -> tuple[Any, ...]: ...
    def __setstate__(self, state: tuple[Any, ...]) -> None: ...

class PlannedRange(_Bound):
    @property
    def start(self) -> int: ...
    @property
    def stop(self) -> int | None: ...
    @property
    def frames(self) -> int: ...
    @property
    def marks(self) -> int: ...
    @property
    def error(self) -> int: ...
    @property
    def clock(self) -> FrameClock: ...
    @property
    def first_frame(self) -> int: ...
    @property
    def first_unwrapped(self) -> int | None: ...
    @property
    def last_unwrapped(self) -> int | None: ...
    @property
    def nondecreasing(self) -> bool: ...

class Plan(_Bound):
    @property
    def error(self) -> int: ...
    @property
    def ranges(self) -> list[PlannedRange]: ...

def clock_at_start() -> FrameClock: ...
def clock_at_index(index: dict[str, Any], offset: int) -> FrameClock: ...
def unwrapped_stamps(
    clock: FrameClock,
    raw: npt.NDArray[np.uint32],
    by_stamps: bool = False,
    first: int = 0,
    last: int = 0,
) -> npt.NDArray[np.int64]: ...
def clock_after(
    clock: FrameClock, raw: npt.NDArray[np.uint32] | None, count: int
) -> FrameClock: ...
def seconds(
    clock: FrameClock, unwrapped: npt.NDArray[np.int64], tick_hz: float
) -> npt.NDArray[np.float64]: ...
def tick_rate_valid(tick_hz: float) -> bool: ...
def plan(
    path: bytes, reader: str, imu_count: int, size: int, part_bytes: int, threads: int = 1
) -> Plan: ...
def stitch_plan(path: bytes, reader: str, imu_count: int, records: list[RangeRecord]) -> Plan: ...
def plan_cuts(size: int, part_bytes: int) -> list[tuple[int, int]]: ...

GUESS_WINDOW_BYTES: int
GUESS_WINDOWS: int
MIN_GUESS_FRAMES: int
INDEX_BLOCK_FRAMES: int
# The core's tables: the index's fields (the keys of index's answer), its blocks' columns, and
# the stamps' fields as (name in info and in the answers, name in a summary).
INDEX_FIELDS: tuple[str, ...]
INDEX_BLOCK_COLUMNS: tuple[str, ...]
STAMP_FIELDS: tuple[tuple[str, str], ...]
INDEX_MISMATCH: int
GAP_FACTOR: float
HEAD_CAPACITY: int

def read(
    path: bytes,
    reader: str,
    imu_count: int,
    start: int,
    max_frames: int,
    raw: bool,
    headers: bool,
    offsets: bool,
    threads: int = 1,
    stop: int = ...,
    clock: FrameClock | None = None,
    next_clock: bool = True,
) -> dict[str, Any]:
    # opened, error, size, frames, marks, next, tail_bytes, reached_end, needed_bytes, clock,
    # next_clock, by_stamps, stamp_first, stamp_last, stopped; with a log read: slots (list of
    # arrays, output order), offsets (int64 array or None). threads 0: every usable CPU.
    ...

def survey(path: bytes, reader: str, imu_count: int, threads: int = 1) -> dict[str, Any]:
    # opened, error, size, frame_length, frames, marks, tail_bytes; with a log surveyed:
    # rejected (S x 3 int64), first_time_stamp, last_time_stamp (int or None),
    # the STAMP_FIELDS (or None), fraction.
    ...

def guess(path: bytes, offset: int) -> dict[str, Any]:
    # opened, error, window_start, window_bytes, guesses: (reader, imu_count or None,
    # frame_length, fraction, tie, offset).
    ...

def reader_table() -> list[dict[str, Any]]:
    # name, takes_imu_count, output_names, raw_slot, has_time_stamps, row_vectors.
    ...

def frame_length(reader: str, imu_count: int) -> int: ...
def usable_cpu_count() -> int: ...
def bound_thread_count(requested: int) -> tuple[int, str]:
    # (threads, message): the count bounded by the core's limit, and the warning when clamped.
    ...

def index(
    path: bytes, reader: str, imu_count: int, block_frames: int, threads: int = 1
) -> dict[str, Any]:
    # opened, error; with a log indexed: the INDEX_FIELDS (blocks: B x 5 int64, the
    # INDEX_BLOCK_COLUMNS).
    ...

def save_index(index: dict[str, Any], path: bytes) -> int: ...

def load_index(path: bytes) -> dict[str, Any]:
    # error; with an index loaded, its fields as index gives them.
    ...

def read_range(
    path: bytes,
    reader: str,
    imu_count: int,
    raw: bool,
    headers: bool,
    offsets: bool,
    index: dict[str, Any],
    by_stamps: bool,
    first: int,
    stop: int,
    threads: int = 1,
) -> dict[str, Any]:
    # As read gives it.
    ...

def summary(
    path: bytes,
    reader: str,
    imu_count: int,
    index: dict[str, Any] | None,
    by_stamps: bool,
    first: int,
    stop: int,
    threads: int = 1,
) -> dict[str, Any]:
    # opened, error, frames, marks, count, mean, variance, minimum, maximum (arrays), the
    # STAMP_FIELDS (or None).
    ...

def layout_warning(path: bytes, reader: str, imu_count: int, frames: int, size: int) -> str | None: ...
def part_frames(
    reader: str,
    imu_count: int,
    raw: bool,
    headers: bool,
    offsets: bool,
    max_frames: int,
    max_bytes: int,
) -> int: ...
def ways_out_of_memory(kind: str, takes_raw: bool, reader: str, raw: bool) -> tuple[str, ...]:
    # kind "whole", "part" or "range"; names of "parts", "shorter_range", "no_raw".
    ...

def range_record(path: bytes, reader: str, imu_count: int, start: int, stop: int) -> RangeRecord: ...

def part_columns(reader: str, imu_count: int, raw: bool) -> list[tuple[str, Any, int]]:
    # (output name, numpy dtype, values per frame) per output of a part.
    ...
