"""Logs for the tests, and the scan read literally as the model the package must match.

The model knows the formats independently of the core: where each field lies in a frame and
how it is stored, so that a wrong layout in the binding cannot hide behind the core's own table.
"""

import numpy as np

HEADER = 0xAA

# The formats: frame length for an IMU count, and each output's (start, end, stored dtype) in
# the frame, in output order. The stored dtype is big-endian; outputs hold native values, except
# raw, which keeps the bytes.
FORMATS = {
    "array_inertial_scan": (
        lambda n: 12 * n + 10,
        lambda n: [("inertial", 8, 8 + 12 * n, ">i2"), ("time_stamps", 4, 8, ">u4"),
                   ("raw", 4, 8 + 12 * n, "u1")],
    ),
    "array_thermal_scan": (
        lambda n: 2 * n + 10,
        lambda n: [("temperatures", 8, 8 + 2 * n, ">i2"), ("time_stamps", 4, 8, ">u4"),
                   ("raw", 4, 8 + 2 * n, "u1")],
    ),
    "single_float_scan": (
        lambda n: 34,
        lambda n: [("inertial", 8, 32, ">f4"), ("time_stamps", 4, 8, ">u4"), ("raw", 4, 32, "u1")],
    ),
    "record14_scan": (lambda n: 62, lambda n: [("records", 4, 60, ">i4")]),
}


def frame_length(reader, imu_count):
    return FORMATS[reader][0](imu_count or 0)


def make_frame(body, length):
    """A valid frame: 0xAA, `body` (padded with zeros or cut to L - 3 bytes), checksum word."""
    body = bytes(body)[: length - 3].ljust(length - 3, b"\0")
    frame = bytes([HEADER]) + body
    total = sum(frame) % 65536
    return frame + bytes([total >> 8, total & 0xFF])


def random_frames(rng, count, length, aa_share=0.0, first_stamp=0):
    """`count` valid frames with random bodies, time stamps counting up by 10 from
    `first_stamp` (wrapping at 2**32), and a share of 0xAA bytes in the bodies."""
    frames = []
    for k in range(count):
        body = bytearray(rng.integers(0, 256, length - 3, dtype=np.uint8).tobytes())
        if aa_share:
            body = bytearray(HEADER if rng.random() < aa_share else b for b in body)
        if length >= 10:
            body[3:7] = ((first_stamp + 10 * k) % 2**32).to_bytes(4, "big")
        frames.append(make_frame(body, length))
    return frames


def damaged_log(rng, length, count=40):
    """Frames with the damage a log meets: a broken checksum, stray bytes, a cut frame, a
    stretch of garbage, and a last frame that the end of the log cuts short."""
    frames = random_frames(rng, count, length)
    out = bytearray()
    for k, frame in enumerate(frames):
        if k == 3:
            frame = frame[:-1] + bytes([frame[-1] ^ 0xFF])
        elif k == 7:
            out += bytes([7, HEADER, 1])
        elif k == 11:
            out += frame[: length // 2]
        elif k == 17:
            out += rng.integers(0, 256, 3 * length + 5, dtype=np.uint8).tobytes()
        out += frame
    return bytes(out[: len(out) - max(1, length // 3)])


def aa_rich_log(rng, length, count=30):
    """Valid frames whose bodies are half 0xAA, between runs of bytes that are half 0xAA."""
    out = bytearray()
    for frame in random_frames(rng, count, length, aa_share=0.5):
        gap = rng.integers(0, 256, int(rng.integers(0, 2 * length)), dtype=np.uint8)
        gap[rng.random(gap.size) < 0.5] = HEADER
        out += gap.tobytes() + frame
    return bytes(out)


def cut_log(rng, length, count=25):
    """Clean frames, the last one cut short by its final bytes."""
    return b"".join(random_frames(rng, count, length))[:-2]


LOG_KINDS = {"damaged": damaged_log, "aa_rich": aa_rich_log, "cut": cut_log}


def reference_scan(log, length, capacity=None):
    """The scan read literally: a buffer of L bytes, read L bytes at a time, or i bytes after a
    rejected candidate whose 0xAA at position i was moved down; the first read the log cannot
    fill ends it, and so does the capacity-th frame.

    Returns a dict: frames (list of bytes), offsets, marks, runs ([offset, bytes, marks]),
    next, tail_bytes, reached_end.
    """
    out = {"frames": [], "offsets": [], "marks": 0, "runs": [], "next": 0, "tail_bytes": 0,
           "reached_end": False}
    position = 0  # log bytes read so far
    held = 0  # bytes of the current candidate already in the buffer
    in_run = False
    buffer = bytearray(length)

    def end_run(at):
        nonlocal in_run
        if in_run:
            out["runs"][-1][1] = at - out["runs"][-1][0]
        in_run = False

    def fill(offset, wanted):
        nonlocal position
        if len(log) - position < wanted:
            out["tail_bytes"] = held + len(log) - position
            out["next"] = position - held
            out["reached_end"] = True
            end_run(len(log))
            return False
        buffer[offset:offset + wanted] = log[position:position + wanted]
        position += wanted
        return True

    if capacity is not None and capacity <= 0:
        return out
    if not fill(0, length):
        return out
    while True:
        start = position - length
        total = sum(buffer[: length - 2]) % 65536
        offset, wanted = 0, length
        if buffer[0] == HEADER and total == buffer[length - 2] * 256 + buffer[length - 1]:
            end_run(start)
            out["frames"].append(bytes(buffer))
            out["offsets"].append(start)
            if capacity is not None and len(out["frames"]) == capacity:
                out["next"] = position
                return out
        else:
            out["marks"] += 1
            if not in_run:
                out["runs"].append([start, 0, 0])
            in_run = True
            out["runs"][-1][2] += 1
            i = buffer.find(HEADER, 1)
            if i > 0:
                buffer[: length - i] = buffer[i:]
                offset, wanted = length - i, i
        held = offset
        if not fill(offset, wanted):
            return out


def model_outputs(reader, imu_count, frames):
    """The reader's outputs for accepted `frames`, decoded from the frames' bytes: name ->
    array with one row per frame (the time stamps a vector)."""
    length = frame_length(reader, imu_count)
    block = np.frombuffer(b"".join(frames), dtype=np.uint8).reshape(len(frames), length)
    outputs = {}
    for name, begin, end, stored in FORMATS[reader][1](imu_count or 0):
        field = np.ascontiguousarray(block[:, begin:end])
        dtype = np.dtype(stored)
        # Big-endian values turned to native ones bit for bit (floats included, as integers).
        if dtype.itemsize > 1:
            as_int = np.dtype(f">u{dtype.itemsize}")
            values = field.view(as_int).astype(as_int.newbyteorder("="))
            field = values.view(dtype.newbyteorder("="))
        if name == "time_stamps":
            field = field.reshape(len(frames))
        outputs[name] = field
    return outputs


def exact_unwrapped(stamps):
    """The stamps unwrapped from the first one as Python integers, step by step, each step the
    signed 32-bit difference: the model every unwrapped stamp is held to."""
    ticks = []
    for stamp in map(int, stamps):
        if not ticks:
            ticks.append(stamp)
        else:
            step = (stamp - ticks[-1]) % 2**32
            ticks.append(ticks[-1] + (step - 2**32 if step >= 2**31 else step))
    return ticks


def stamped_frames(rng, stamps, length):
    """Valid frames with random bodies and the given time stamps, in order."""
    frames = []
    for stamp in stamps:
        body = bytearray(rng.integers(0, 256, length - 3, dtype=np.uint8).tobytes())
        body[3:7] = (stamp % 2**32).to_bytes(4, "big")
        frames.append(make_frame(body, length))
    return frames


def wrapping_log(rng, length, count=60):
    """A damaged log whose time stamps wrap past 2**32 and then step back across the wrap:
    they count up by 10 from 2**32 - 10 * (count // 4), step back by 200 at frame count // 2
    (to below 2**32 again), and go on up; a broken checksum, stray bytes and a cut last frame
    among them."""
    stamps = []
    stamp = 2**32 - 10 * (count // 4)
    for k in range(count):
        if k == count // 2:
            stamp -= 210
        stamps.append(stamp)
        stamp += 10
    frames = stamped_frames(rng, stamps, length)
    out = bytearray()
    for k, frame in enumerate(frames):
        if k == 5:
            frame = frame[:-1] + bytes([frame[-1] ^ 0x55])
        elif k == 9:
            out += bytes([HEADER, 3])
        out += frame
    return bytes(out[: len(out) - max(1, length // 3)])


def clean_log_fast(rng, length, count, first_stamp=0):
    """`count` valid frames built with numpy at once (for large logs): random bodies, time
    stamps counting up by 10."""
    frames = np.empty((count, length), dtype=np.uint8)
    frames[:, 0] = HEADER
    frames[:, 1:length - 2] = rng.integers(0, 256, (count, length - 3), dtype=np.uint8)
    if length >= 10:
        stamps = (first_stamp + 10 * np.arange(count, dtype=np.uint64)) % 2**32
        frames[:, 4:8] = stamps.astype(">u4").view(np.uint8).reshape(count, 4)
    total = frames[:, :length - 2].sum(axis=1, dtype=np.uint64) % 65536
    frames[:, length - 2] = total >> 8
    frames[:, length - 1] = total & 0xFF
    return frames.tobytes()
