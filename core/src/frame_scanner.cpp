#include "imu_log/frame_scanner.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "byte_order.h"
#include "byte_sum.h"
#include "imu_log/log_file.h"
#include "imu_log/task_pool.h"

namespace imu_log {

namespace {

constexpr size_t NO_SUM = SIZE_MAX;
// Bytes kept, zeroed, past the end of the buffer, so that whole 16-byte blocks of the last
// candidate can be loaded without reading outside it.
constexpr size_t BLOCK_SLACK = SCAN_SLACK_BYTES;

// One run of scan_frames. The buffer holds stream bytes [0, filled), buffer[0] standing at log
// offset `base`; the current candidate starts at `position`. Bytes before `position` are consumed
// and are dropped at the next refill, so the scan never looks at a byte again once it has moved
// past it.
struct Ahead;

struct Scan {
    FILE *file;
    // With a reader ahead, the buffer is the slot the scan holds: slot_index (-1 before the
    // first), of which slot_presented bytes are in the buffer.
    Ahead *ahead;
    int64_t slot_index;
    size_t slot_presented;
    size_t frame_length;
    const FrameSink *sink;
    const uint8_t *buffer;
    uint8_t *owned;  // the buffer, when it is the scan's own (null for bytes in memory)
    size_t buffer_capacity;
    size_t read_size;
    size_t filled;
    size_t position;
    int64_t base;
    int64_t unread_limit;  // bytes the scan may still read; INT64_MAX without a limit
    int64_t advised_to;    // log offset up to which the system was asked to read ahead
    bool at_end;
    bool full;  // the sink has all the frames it has room for
    // The run of rejected candidates under way, if any: where it began and its marks so far.
    bool in_rejected_run;
    int64_t run_offset;
    int64_t run_marks;
    // The sum of the frame_length - 2 bytes from sum_at. Over a damaged stretch the candidates
    // move a few bytes at a time; sliding the sum costs two additions per byte moved, where a new
    // sum would cost frame_length - 2, so resynchronising costs the same per byte at any length.
    size_t sum_at;
    uint32_t sum;
    int64_t pending_marks;
    int64_t stop_at;  // bounds.stop_at
    // The head under way: candidates before head_end are noted until the first accepted frame.
    ScanHead *head;
    int64_t head_end;
    bool head_open;
    ScanResult result;
    BlockSum blocks;
};

// The checksum word: big-endian in the log whatever the host's order.
uint16_t stored_checksum(const uint8_t *candidate, size_t frame_length) {
    return load_be16(candidate + frame_length - 2);
}

uint16_t candidate_sum(Scan &s, size_t position) {
    const size_t summed = s.frame_length - 2;
    const uint8_t *bytes = s.buffer;
    if (s.sum_at != NO_SUM && position >= s.sum_at && position - s.sum_at <= summed / 2) {
        uint32_t sum = s.sum;
        for (size_t i = s.sum_at; i < position; ++i) sum = sum + bytes[i + summed] - bytes[i];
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
size_t clean_stretch_end(const Scan &s, size_t position, size_t end) {
    const size_t length = s.frame_length;
    if (end < length) return position;
    const size_t last = end - length;
    const uint8_t *bytes = s.buffer;
    const BlockSum blocks = s.blocks;
    while (position <= last && bytes[position] == FRAME_HEADER &&
           uint16_t(sum(blocks, bytes + position)) == stored_checksum(bytes + position, length))
        position += length;
    return position;
}

// Frames are tested only up to `end`, the end of the bytes in the buffer or of the frames the
// sink still has room for, whichever comes first.
size_t end_of_clean_stretch(const Scan &s, size_t position, size_t end) {
    if (s.frame_length - 2 <= 8) return clean_stretch_end<half_block_sum>(s, position, end);
    if (s.frame_length - 2 <= 16) return clean_stretch_end<single_block_sum>(s, position, end);
    return clean_stretch_end<block_sum>(s, position, end);
}

void hand_on(Scan &s, size_t run_start, int64_t count) {
    s.sink->take(s.sink->state, s.buffer + run_start, s.result.frames, count,
                 s.base + int64_t(run_start));
    s.result.frames += count;
}

// Notes a visited candidate in the head, which closes at its end or at the first frame.
void note_visit(Scan &s, size_t position, bool accepted) {
    const int64_t offset = s.base + int64_t(position);
    if (offset < s.head_end) {
        ScanHead &head = *s.head;
        if (head.count == head.capacity) {
            head.full = true;
            s.head_open = false;
            return;
        }
        head.visited[head.count++] = offset;
    }
    if (accepted || offset >= s.head_end) s.head_open = false;
}

// Where the scan must stop in the buffer: stop_at, or past the bytes there when it lies beyond.
size_t stop_position(const Scan &s) {
    const int64_t stop = s.stop_at - s.base;
    if (stop <= 0) return 0;
    return stop >= int64_t(s.filled) ? s.filled : size_t(stop);
}

void reject(Scan &s, size_t position) {
    if (s.head_open) note_visit(s, position, false);
    ++s.pending_marks;
    if (!s.in_rejected_run) {
        s.in_rejected_run = true;
        s.run_offset = s.base + int64_t(position);
        s.run_marks = 0;
    }
    ++s.run_marks;
}

// Ends the run of rejected candidates under way at log offset `at`.
void end_rejected_run(Scan &s, int64_t at) {
    s.in_rejected_run = false;
    if (s.sink->rejected)
        s.sink->rejected(s.sink->state, RejectedRun{s.run_offset, at - s.run_offset, s.run_marks});
}

void flush_marks(Scan &s) {
    if (s.pending_marks == 0) return;
    if (s.sink->marks) s.sink->marks(s.sink->state, s.pending_marks);
    s.result.marks += s.pending_marks;
    s.pending_marks = 0;
}

// The first header byte of the `count` bytes at `bytes`, or null. Damage and garbage dense with
// header bytes put the next one within a few bytes: those are looked at in line, and memchr,
// whose call costs more than they do, takes the rest.
const void *next_header(const uint8_t *bytes, size_t count) {
    const size_t near = count < 8 ? count : 8;
    for (size_t k = 0; k < near; ++k)
        if (bytes[k] == FRAME_HEADER) return bytes + k;
    return count > near ? std::memchr(bytes + near, FRAME_HEADER, count - near) : nullptr;
}

// A stretch without a header byte (a log of zeros, the hole of a sparse file) holds nothing
// but rejected candidates a frame length apart: those from `position` on that lie wholly in
// the buffer before its next header byte, and start before the stop, are counted at once, at
// the speed of memchr, and the scan goes on at the first one left.
size_t skip_headerless(Scan &s, size_t position, size_t stop) {
    const size_t length = s.frame_length;
    if (position >= stop || s.filled - position < length) return position;
    // Candidates that start before the stop need no byte at or past stop + length - 1.
    const size_t end = s.filled - stop > length - 1 ? stop + length - 1 : s.filled;
    const void *header = std::memchr(s.buffer + position, FRAME_HEADER, end - position);
    const size_t clear = header ? size_t(static_cast<const uint8_t *>(header) - s.buffer) : end;
    const size_t count = (clear - position) / length;
    s.pending_marks += int64_t(count);
    s.run_marks += int64_t(count);
    return position + count * length;
}

// Tests and consumes every candidate that lies wholly in the buffer. Consecutive accepted frames
// are handed on together, so the sink's cost per call is shared by the whole run.
void scan_buffer(Scan &s) {
    const size_t length = s.frame_length;
    const uint8_t *bytes = s.buffer;
    size_t position = s.position;
    size_t run_start = 0;
    int64_t run_count = 0;
    const size_t stop = stop_position(s);
    while (position < stop && s.filled - position >= length) {
        const uint8_t *candidate = bytes + position;
        if (candidate[0] == FRAME_HEADER &&
            candidate_sum(s, position) == stored_checksum(candidate, length)) {
            s.result.met_header = true;
            if (s.head_open) note_visit(s, position, true);
            if (s.in_rejected_run) end_rejected_run(s, s.base + int64_t(position));
            if (run_count == 0) run_start = position;
            // Room for this frame and as many more as the sink has left, counted from here, and
            // only frames that start before the stop.
            const uint64_t room = uint64_t(s.sink->capacity - s.result.frames - run_count);
            size_t room_end =
                room > (s.filled - position) / length ? s.filled : position + size_t(room) * length;
            if (stop < s.filled && stop + length - 1 < room_end) room_end = stop + length - 1;
            const size_t end = end_of_clean_stretch(s, position + length, room_end);
            run_count += int64_t((end - position) / length);
            position = end;
            if (s.result.frames + run_count == s.sink->capacity) {
                s.full = true;
                break;
            }
            continue;
        }
        if (run_count > 0) {
            hand_on(s, run_start, run_count);
            run_count = 0;
        }
        reject(s, position);
        if (candidate[0] == FRAME_HEADER) s.result.met_header = true;
        // Byte 0 was this candidate's header (or not a header at all); the next candidate can
        // only begin at a later 0xAA inside it. Without one, the next length bytes are the next
        // candidate, which realigns at once when only a frame's inner bytes were damaged.
        const void *next = next_header(candidate + 1, length - 1);
        if (next) {
            s.result.met_header = true;
            position = size_t(static_cast<const uint8_t *>(next) - bytes);
        } else {
            position += length;
            if (!s.head_open) position = skip_headerless(s, position, stop);
        }
    }
    if (run_count > 0) hand_on(s, run_start, run_count);
    s.position = position;
}

// A read of a cold file waits for the storage, which then stands idle while the bytes are
// scanned, unless it was already asked for what comes next: the system is kept READ_AHEAD_BYTES
// ahead of the reads (asked READ_AHEAD_BYTES / 2 at a time, so that one call in many reads),
// and never past what the scan may read.
constexpr int64_t READ_AHEAD_BYTES = int64_t(32) << 20;

void read_ahead(Scan &s, int64_t read_end) {
    if (read_end + READ_AHEAD_BYTES / 2 <= s.advised_to) return;
    int64_t from = s.advised_to > read_end ? s.advised_to : read_end;
    int64_t bytes = read_end + READ_AHEAD_BYTES - from;
    const int64_t left = s.unread_limit - (from - s.base - int64_t(s.filled));
    if (bytes > left) bytes = left;
    if (bytes <= 0) return;
    advise_will_need(s.file, from, bytes);
    s.advised_to = from + bytes;
}

// Moves the unconsumed bytes to the start of the buffer and appends one read. A short read is
// the end of the stream unless the stream reports an error.
// A byte limit reads as the end of the stream, so that a scan of the first bytes of a log is the
// scan of a log that ends there.
bool refill_ahead(Scan &s);

bool refill(Scan &s) {
    if (s.ahead) return refill_ahead(s);
    if (s.position > 0) {
        const size_t kept = s.filled - s.position;
        std::memmove(s.owned, s.buffer + s.position, kept);
        s.sum_at = s.sum_at == s.position ? 0 : NO_SUM;
        s.base += int64_t(s.position);
        s.filled = kept;
        s.position = 0;
    }
    size_t wanted = s.buffer_capacity - s.filled;
    if (wanted > s.read_size) wanted = s.read_size;
    if (uint64_t(wanted) > uint64_t(s.unread_limit)) wanted = size_t(s.unread_limit);
    read_ahead(s, s.base + int64_t(s.filled + wanted));
    errno = 0;
    const size_t got = wanted > 0 ? std::fread(s.owned + s.filled, 1, wanted, s.file) : 0;
    s.filled += got;
    s.unread_limit -= int64_t(got);
    if (got < wanted) {
        if (std::ferror(s.file)) {
            s.result.error = errno != 0 ? errno : EIO;
            return false;
        }
        s.at_end = true;
    }
    if (s.unread_limit == 0) s.at_end = true;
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

int64_t log_tail_bytes(const ScanResult &scan, int64_t file_size, size_t frame_length) {
    const int64_t rest = file_size - scan.next;
    if (!scan.reached_end && rest > 0 && rest < int64_t(frame_length)) return rest;
    return scan.tail_bytes;
}

ScanResult scan_frames(FILE *file, size_t frame_length, const FrameSink &sink,
                       const ScanBounds &bounds, ScanHead *head) {
    return scan_frames_in_reads(file, frame_length, sink, SCAN_READ_SIZE, bounds, head);
}

namespace {

// What every scan sets before its first candidate; false when the frame length is refused (the
// error is then in s.result).
bool start_scan(Scan &s, size_t frame_length, const FrameSink &sink, const ScanBounds &bounds,
                ScanHead *head) {
    if (head) head->count = 0;
    s.result.error = 0;
    s.result.next = bounds.start;
    if (frame_length < MIN_FRAME_LENGTH || frame_length > SIZE_MAX / 4) {
        s.result.error = EINVAL;
        return false;
    }
    s.frame_length = frame_length;
    s.sink = &sink;
    s.sum_at = NO_SUM;
    s.blocks = block_sum_for(frame_length - 2);
    s.base = bounds.start;
    s.unread_limit = bounds.byte_limit < 0 ? INT64_MAX : bounds.byte_limit;
    s.stop_at = bounds.stop_at;
    s.head = head;
    s.head_open = head != nullptr;
    s.head_end = bounds.start > INT64_MAX - int64_t(frame_length) ? INT64_MAX
                                                                  : bounds.start + int64_t(frame_length);
    return true;
}

void run_scan(Scan &s) {
    const size_t frame_length = s.frame_length;
    while (!s.full) {
        if (s.base + int64_t(s.position) >= s.stop_at) {
            s.result.stopped = true;
            if (s.in_rejected_run) end_rejected_run(s, s.base + int64_t(s.position));
            break;
        }
        if (s.filled - s.position < frame_length) {
            if (s.at_end) {
                s.result.reached_end = true;
                s.result.tail_bytes = int64_t(s.filled - s.position);
                if (s.in_rejected_run) end_rejected_run(s, s.base + int64_t(s.filled));
                break;
            }
            if (!refill(s)) break;
            continue;
        }
        scan_buffer(s);
        flush_marks(s);
    }
    flush_marks(s);
    s.result.next = s.base + int64_t(s.position);
    // A sink filled by the last frame before the stop has reached the stop too.
    if (s.result.next >= s.stop_at) s.result.stopped = true;
}

}  // namespace

ScanResult scan_frames_in_reads(FILE *file, size_t frame_length, const FrameSink &sink,
                                size_t read_size, const ScanBounds &bounds, ScanHead *head) {
    Scan s = {};
    if (!start_scan(s, frame_length, sink, bounds, head)) return s.result;
    // No room, nothing to read: a stream that never ends is not touched at all.
    if (sink.capacity <= 0) return s.result;
    if (read_size == 0) read_size = 1;
    if (read_size > SIZE_MAX / 4) read_size = SIZE_MAX / 4;
    s.file = file;
    s.read_size = read_size;
    // Room for one read after a kept tail shorter than a frame.
    s.buffer_capacity = (read_size > frame_length ? read_size : frame_length) + frame_length;
    s.owned = static_cast<uint8_t *>(std::calloc(s.buffer_capacity + BLOCK_SLACK, 1));
    if (!s.owned) {
        s.result.error = ENOMEM;
        return s.result;
    }
    s.buffer = s.owned;
    run_scan(s);
    std::free(s.owned);
    return s.result;
}

namespace {

constexpr int AHEAD_SLOTS = 4;
// Room before each slot's bytes for the tail the scan carries over from the slot before, fewer
// than a frame's bytes; frames longer than a read are scanned the plain way.
constexpr size_t AHEAD_MAX_FRAME = size_t(1) << 16;

// One read of the reader: `got` bytes at `bytes`, and whether the reader ended there, with the
// errno of a failed read.
struct AheadSlot {
    uint8_t *bytes;
    size_t got;
    int error;
    bool last;
};

// The ring between the reader (the companion thread, the only one to touch the stream while
// it runs) and the scan. Slot k of the stream is slots[k % AHEAD_SLOTS]; the reader fills slot k
// once the scan has let go of slot k - AHEAD_SLOTS.
struct Ahead {
    FILE *file;
    AheadSlot slots[AHEAD_SLOTS];
    size_t slot_bytes;
    int64_t start;
    int64_t limit;  // bytes the reader may read
    std::mutex lock;
    std::condition_variable changed;
    int64_t filled;    // slots the reader has filled
    int64_t released;  // slots the scan has let go of
    bool quit;         // the scan has ended: the reader reads no more
};

// The reader: slot after slot, each one read, keeping the system READ_AHEAD_BYTES ahead of it as
// the plain scan does. It ends at the end of the stream, a failed read, its limit, or when told.
void read_slots(void *state) {
    Ahead &a = *static_cast<Ahead *>(state);
    int64_t left = a.limit;
    int64_t offset = a.start;
    int64_t advised_to = a.start;
    for (int64_t k = 0;; ++k) {
        {
            std::unique_lock<std::mutex> held(a.lock);
            a.changed.wait(held, [&a, k] { return a.quit || k - a.released < AHEAD_SLOTS; });
            if (a.quit) return;
        }
        AheadSlot &slot = a.slots[k % AHEAD_SLOTS];
        size_t wanted = a.slot_bytes;
        if (uint64_t(wanted) > uint64_t(left)) wanted = size_t(left);
        if (offset + int64_t(wanted) + READ_AHEAD_BYTES / 2 > advised_to) {
            const int64_t from = advised_to > offset ? advised_to : offset;
            int64_t bytes = offset + READ_AHEAD_BYTES - from;
            if (bytes > left - (from - offset)) bytes = left - (from - offset);
            if (bytes > 0) {
                advise_will_need(a.file, from, bytes);
                advised_to = from + bytes;
            }
        }
        errno = 0;
        const size_t got = wanted > 0 ? std::fread(slot.bytes, 1, wanted, a.file) : 0;
        slot.got = got;
        slot.error = 0;
        slot.last = false;
        if (got < wanted) {
            if (std::ferror(a.file)) slot.error = errno != 0 ? errno : EIO;
            slot.last = true;
        }
        left -= int64_t(got);
        offset += int64_t(got);
        if (left == 0) slot.last = true;
        std::lock_guard<std::mutex> held(a.lock);
        ++a.filled;
        a.changed.notify_all();
        if (slot.last) return;
    }
}

// The next slot, once the reader has filled it; the tail the scan has not consumed goes before
// its bytes, and the slot held so far goes back to the reader.
void take_next_slot(Scan &s) {
    Ahead &a = *s.ahead;
    const int64_t k = s.slot_index + 1;
    {
        std::unique_lock<std::mutex> held(a.lock);
        a.changed.wait(held, [&a, k] { return a.filled > k; });
    }
    AheadSlot &slot = a.slots[k % AHEAD_SLOTS];
    const size_t kept = s.filled - s.position;
    if (kept > 0) std::memcpy(slot.bytes - kept, s.buffer + s.position, kept);
    s.sum_at = s.sum_at == s.position ? 0 : NO_SUM;
    s.base += int64_t(s.position);
    s.buffer = slot.bytes - kept;
    s.filled = kept;
    s.position = 0;
    s.slot_index = k;
    s.slot_presented = 0;
    if (k > 0) {
        std::lock_guard<std::mutex> held(a.lock);
        a.released = k;
        a.changed.notify_all();
    }
}

// refill, from the ring: each call hands the scan the bytes the plain scan's read of read_size
// would have given it, in place in the slot, and a short or failed read where it had one.
// Slots hold whole reads, so no read of the scan spans two slots.
bool refill_ahead(Scan &s) {
    const AheadSlot *slot = s.slot_index < 0 ? nullptr : &s.ahead->slots[s.slot_index % AHEAD_SLOTS];
    if (!slot || (s.slot_presented == slot->got && !slot->last)) {
        take_next_slot(s);
        slot = &s.ahead->slots[s.slot_index % AHEAD_SLOTS];
    }
    size_t wanted = s.read_size;
    if (uint64_t(wanted) > uint64_t(s.unread_limit)) wanted = size_t(s.unread_limit);
    const size_t left = slot->got - s.slot_presented;
    const size_t got = left < wanted ? left : wanted;
    s.filled += got;
    s.slot_presented += got;
    s.unread_limit -= int64_t(got);
    if (got < wanted) {
        if (slot->error != 0) {
            s.result.error = slot->error;
            return false;
        }
        s.at_end = true;
    }
    if (s.unread_limit == 0) s.at_end = true;
    return true;
}

// Bytes the reader may read: the byte limit, or up to the end of the scan's read (its reads
// start read_size apart from the start) that holds the last byte a candidate before the stop
// needs, whichever comes first; INT64_MAX for neither. The scan never asks for more.
int64_t reader_limit(size_t frame_length, size_t read_size, const ScanBounds &bounds) {
    int64_t most = bounds.byte_limit < 0 ? INT64_MAX : bounds.byte_limit;
    const int64_t length = int64_t(frame_length);
    const int64_t read = int64_t(read_size);
    if (bounds.stop_at == INT64_MAX || bounds.stop_at - bounds.start >= INT64_MAX / 2 - length - read)
        return most;
    const int64_t needed = bounds.stop_at > bounds.start ? bounds.stop_at - bounds.start + length - 1 : 0;
    const int64_t reads_end = (needed + read - 1) / read * read;
    return reads_end < most ? reads_end : most;
}

// Whether a scan is long enough to pay for the reader: its room too says how far it may go,
// unless damage keeps it from filling.
bool worth_reading_ahead(int64_t limit, size_t frame_length, const FrameSink &sink,
                         int64_t min_bytes) {
    if (limit < min_bytes) return false;
    const int64_t length = int64_t(frame_length);
    return sink.capacity >= (min_bytes + length - 1) / length;
}

struct AheadScan {
    Scan *scan;
    Ahead *ahead;
};

void scan_from_slots(void *state) {
    AheadScan &run = *static_cast<AheadScan *>(state);
    run_scan(*run.scan);
    std::lock_guard<std::mutex> held(run.ahead->lock);
    run.ahead->quit = true;
    run.ahead->changed.notify_all();
}

}  // namespace

ScanResult scan_frames_ahead(FILE *file, size_t frame_length, const FrameSink &sink,
                             const ScanBounds &bounds, const ReadAhead &ahead) {
    const size_t read_size = ahead.read_size == 0 ? 1 : ahead.read_size;
    const size_t reads = ahead.reads_per_slot == 0 ? 1 : ahead.reads_per_slot;
    if (frame_length < MIN_FRAME_LENGTH || frame_length > AHEAD_MAX_FRAME ||
        frame_length > read_size || read_size > (SIZE_MAX / 8) / reads / AHEAD_SLOTS)
        return scan_frames_in_reads(file, frame_length, sink, read_size, bounds, nullptr);
    const int64_t limit = reader_limit(frame_length, read_size, bounds);
    if (!worth_reading_ahead(limit, frame_length, sink, ahead.min_bytes))
        return scan_frames_in_reads(file, frame_length, sink, read_size, bounds, nullptr);
    const size_t slot_bytes = read_size * reads;
    const size_t stride = AHEAD_MAX_FRAME + slot_bytes + BLOCK_SLACK;
    uint8_t *ring = static_cast<uint8_t *>(std::calloc(stride, AHEAD_SLOTS));
    if (!ring) return scan_frames_in_reads(file, frame_length, sink, read_size, bounds, nullptr);
    Ahead a;
    a.file = file;
    for (int k = 0; k < AHEAD_SLOTS; ++k)
        a.slots[k] = AheadSlot{ring + size_t(k) * stride + AHEAD_MAX_FRAME, 0, 0, false};
    a.slot_bytes = slot_bytes;
    a.start = bounds.start;
    a.limit = limit;
    a.filled = 0;
    a.released = 0;
    a.quit = false;
    Scan s = {};
    start_scan(s, frame_length, sink, bounds, nullptr);
    s.file = file;
    s.read_size = read_size;
    s.ahead = &a;
    s.slot_index = -1;
    AheadScan run = {&s, &a};
    const bool ran = run_beside(read_slots, &a, scan_from_slots, &run);
    std::free(ring);
    if (!ran) return scan_frames_in_reads(file, frame_length, sink, read_size, bounds, nullptr);
    return s.result;
}

ScanResult scan_bytes(const uint8_t *bytes, size_t count, size_t frame_length,
                      const FrameSink &sink, const ScanBounds &bounds, ScanHead *head) {
    Scan s = {};
    if (!start_scan(s, frame_length, sink, bounds, head)) return s.result;
    if (sink.capacity <= 0) return s.result;
    if (uint64_t(count) > uint64_t(s.unread_limit)) count = size_t(s.unread_limit);
    s.buffer = bytes;
    s.buffer_capacity = count;
    s.filled = count;
    s.at_end = true;
    run_scan(s);
    return s.result;
}

}  // namespace imu_log
