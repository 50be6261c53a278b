#include "framescan/frame_scanner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framescan/byte_sum.h"

namespace {

constexpr size_t NO_SUM = SIZE_MAX;
// Bytes kept, zeroed, past the end of the buffer, so that whole 16-byte blocks of the last
// candidate can be loaded without reading outside it.
constexpr size_t BLOCK_SLACK = 16;

// One run of scan_frames. The buffer holds stream bytes [0, filled); the current candidate starts
// at `position`. Bytes before `position` are consumed and are dropped at the next refill, so the
// scan never looks at a byte again once it has moved past it.
struct Scan {
    FILE *file;
    size_t frame_length;
    const FrameSink *sink;
    uint8_t *buffer;
    size_t buffer_capacity;
    size_t read_size;
    size_t filled;
    size_t position;
    bool at_end;
    // The sum of the frame_length - 2 bytes from sum_at. Over a damaged stretch the candidates
    // move a few bytes at a time; sliding the sum costs two additions per byte moved, where a new
    // sum would cost frame_length - 2, so resynchronising costs the same per byte at any length.
    size_t sum_at;
    uint32_t sum;
    int64_t pending_marks;
    ScanResult result;
    BlockSum blocks;
};

// The checksum word, built from its two bytes: big-endian in the log whatever the host's order.
// Compilers turn this into one load and a byte swap where that is what the host needs.
uint16_t stored_checksum(const uint8_t *candidate, size_t frame_length) {
    const uint8_t *word = candidate + frame_length - 2;
    return uint16_t((unsigned(word[0]) << 8) | word[1]);
}

uint16_t candidate_sum(Scan &s, size_t position) {
    const size_t summed = s.frame_length - 2;
    const uint8_t *bytes = s.buffer;
    if (s.sum_at != NO_SUM && position >= s.sum_at && position - s.sum_at <= summed / 2) {
        uint32_t sum = s.sum;
        for (size_t i = s.sum_at; i < position; ++i)
            sum = sum + bytes[i + summed] - bytes[i];
        s.sum = sum;
    } else {
        s.sum = byte_sum(bytes + position, summed);
    }
    s.sum_at = position;
    return uint16_t(s.sum);
}

// Where the first candidate at or after `position` that fails (or does not fit) starts, testing
// frames back to back. A clean log is nothing else, so this loop carries no bookkeeping of
// resynchronisation: no sliding sum (each sum is taken whole, as blocks), no counts. `sum` is
// block_sum, or single_block_sum or half_block_sum for frames short enough, chosen at compile
// time so that the shortest frames, the most per byte, pay for no block loop.
template <uint32_t (*sum)(const BlockSum &, const uint8_t *)>
size_t clean_stretch_end(const Scan &s, size_t position) {
    const size_t length = s.frame_length;
    if (s.filled < length) return position;
    const size_t last = s.filled - length;
    const uint8_t *bytes = s.buffer;
    const BlockSum blocks = s.blocks;
    while (position <= last && bytes[position] == FRAME_HEADER &&
           uint16_t(sum(blocks, bytes + position)) == stored_checksum(bytes + position, length))
        position += length;
    return position;
}

size_t end_of_clean_stretch(const Scan &s, size_t position) {
    if (s.frame_length - 2 <= 8) return clean_stretch_end<half_block_sum>(s, position);
    if (s.frame_length - 2 <= 16) return clean_stretch_end<single_block_sum>(s, position);
    return clean_stretch_end<block_sum>(s, position);
}

void hand_on(Scan &s, const uint8_t *frames, int64_t count) {
    int64_t room = s.sink->capacity - s.result.frames;
    if (room < 0) room = 0;
    const int64_t kept = count < room ? count : room;
    if (kept > 0) {
        s.sink->take(s.sink->state, frames, s.result.frames, kept);
        s.result.frames += kept;
    }
    s.result.dropped += count - kept;
}

void flush_marks(Scan &s) {
    if (s.pending_marks == 0) return;
    if (s.sink->marks) s.sink->marks(s.sink->state, s.pending_marks);
    s.result.marks += s.pending_marks;
    s.pending_marks = 0;
}

// Tests and consumes every candidate that lies wholly in the buffer. Consecutive accepted frames
// are handed on together, so the sink's cost per call is shared by the whole run.
void scan_buffer(Scan &s) {
    const size_t length = s.frame_length;
    const uint8_t *bytes = s.buffer;
    size_t position = s.position;
    size_t run_start = 0;
    int64_t run_count = 0;
    while (s.filled - position >= length) {
        const uint8_t *candidate = bytes + position;
        if (candidate[0] == FRAME_HEADER &&
            candidate_sum(s, position) == stored_checksum(candidate, length)) {
            if (run_count == 0) run_start = position;
            const size_t end = end_of_clean_stretch(s, position + length);
            run_count += int64_t((end - position) / length);
            position = end;
            continue;
        }
        if (run_count > 0) {
            hand_on(s, bytes + run_start, run_count);
            run_count = 0;
        }
        ++s.pending_marks;
        // Byte 0 was this candidate's header (or not a header at all); the next candidate can
        // only begin at a later 0xAA inside it. Without one, the next length bytes are the next
        // candidate, which realigns at once when only a frame's inner bytes were damaged.
        const void *next = std::memchr(candidate + 1, FRAME_HEADER, length - 1);
        position = next ? size_t(static_cast<const uint8_t *>(next) - bytes) : position + length;
    }
    if (run_count > 0) hand_on(s, bytes + run_start, run_count);
    s.position = position;
}

// Moves the unconsumed bytes to the start of the buffer and appends one read. A short read is
// the end of the stream unless the stream reports an error.
bool refill(Scan &s) {
    if (s.position > 0) {
        const size_t kept = s.filled - s.position;
        std::memmove(s.buffer, s.buffer + s.position, kept);
        s.sum_at = s.sum_at == s.position ? 0 : NO_SUM;
        s.filled = kept;
        s.position = 0;
    }
    size_t wanted = s.buffer_capacity - s.filled;
    if (wanted > s.read_size) wanted = s.read_size;
    errno = 0;
    const size_t got = std::fread(s.buffer + s.filled, 1, wanted, s.file);
    s.filled += got;
    if (got < wanted) {
        if (std::ferror(s.file)) {
            s.result.error = errno != 0 ? errno : EIO;
            return false;
        }
        s.at_end = true;
    }
    return true;
}

}  // namespace

uint16_t frame_checksum(const uint8_t *bytes, size_t count) {
    return uint16_t(byte_sum(bytes, count));
}

bool frame_passes(const uint8_t *candidate, size_t frame_length) {
    if (frame_length < MIN_FRAME_LENGTH || candidate[0] != FRAME_HEADER) return false;
    return frame_checksum(candidate, frame_length - 2) == stored_checksum(candidate, frame_length);
}

int64_t frame_capacity(int64_t file_size, size_t frame_length) {
    if (file_size <= 0 || frame_length == 0) return 0;
    return file_size / int64_t(frame_length);
}

ScanResult scan_frames(FILE *file, size_t frame_length, const FrameSink &sink) {
    return scan_frames_in_reads(file, frame_length, sink, SCAN_READ_SIZE);
}

ScanResult scan_frames_in_reads(FILE *file, size_t frame_length, const FrameSink &sink,
                                size_t read_size) {
    Scan s = {};
    s.result.error = 0;
    if (frame_length < MIN_FRAME_LENGTH || frame_length > SIZE_MAX / 4) {
        s.result.error = EINVAL;
        return s.result;
    }
    if (read_size == 0) read_size = 1;
    if (read_size > SIZE_MAX / 4) read_size = SIZE_MAX / 4;
    s.file = file;
    s.frame_length = frame_length;
    s.sink = &sink;
    s.read_size = read_size;
    // Room for one read after a kept tail shorter than a frame.
    s.buffer_capacity = (read_size > frame_length ? read_size : frame_length) + frame_length;
    s.buffer = static_cast<uint8_t *>(std::calloc(s.buffer_capacity + BLOCK_SLACK, 1));
    if (!s.buffer) {
        s.result.error = ENOMEM;
        return s.result;
    }
    s.sum_at = NO_SUM;
    s.blocks = block_sum_for(frame_length - 2);
    for (;;) {
        if (s.filled - s.position < frame_length) {
            if (s.at_end || !refill(s)) break;
            continue;
        }
        scan_buffer(s);
        flush_marks(s);
    }
    flush_marks(s);
    std::free(s.buffer);
    return s.result;
}
