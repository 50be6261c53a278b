# The compiled module's functions, as the package calls them (python/src/core_binding.cpp).
# Every answer is a plain dict; its keys are listed beside each function.
from typing import Any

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
) -> dict[str, Any]:
    # opened, error, size, frames, marks, next, tail_bytes, reached_end, needed_bytes, stopped;
    # with a log read: slots (list of arrays, output order), offsets (int64 array or None).
    # threads 0: every usable CPU.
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

def range_record(path: bytes, reader: str, imu_count: int, start: int, stop: int) -> dict[str, Any]:
    # start, stop, visited (list of int), head_full, error, frames, marks, next,
    # has_time_stamps, first_time_stamp, last_time_stamp, step_sum, nondecreasing.
    ...

def part_columns(reader: str, imu_count: int, raw: bool) -> list[tuple[str, Any, int]]:
    # (output name, numpy dtype, values per frame) per output of a part.
    ...
