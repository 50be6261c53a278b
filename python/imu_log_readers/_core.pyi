# The compiled module's functions, as the package calls them (python/src/core_binding.cpp).
# Every answer is a plain dict; its keys are listed beside each function.
from typing import Any

GUESS_WINDOW_BYTES: int
GUESS_WINDOWS: int
MIN_GUESS_FRAMES: int

def read(
    path: bytes,
    reader: str,
    imu_count: int,
    start: int,
    max_frames: int,
    raw: bool,
    headers: bool,
    offsets: bool,
) -> dict[str, Any]:
    # opened, error, size, frames, marks, next, tail_bytes, reached_end; with a log read:
    # slots (list of arrays, output order), offsets (int64 array or None).
    ...

def survey(path: bytes, reader: str, imu_count: int) -> dict[str, Any]:
    # opened, error, size, frame_length, frames, marks, tail_bytes; with a log surveyed:
    # rejected (S x 3 int64), first_time_stamp, last_time_stamp (int or None).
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
