/*
 * Each log is scanned twice, once by scan_frames_in_reads with a recording sink and once by
 * reference_scan, and any disagreement aborts the process. check_format_input turns raw fuzz bytes
 * into a layout, a read size and a capacity, then calls check_layout_scan. There a single Outputs
 * object travels as the sink's state pointer through take, marks and rejected, which check each
 * report as it comes and collect it. Totals, order and decoded fields are compared only after the
 * scan has returned.
 */
#include "fuzz_check.h"

#include <cstdlib>
#include <cstring>

#include "imu_log/frame_scanner.h"

using namespace imu_log;

void fuzz_failed(const char *what, const char *condition, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", file, line, what, condition);
    std::abort();
}

FILE *memory_stream(const uint8_t *bytes, size_t size) {
    // tmpfile keeps an empty log an ordinary stream; a file in memory of size 0 is not one
    // everywhere.
    FILE *file = std::tmpfile();
    FUZZ_CHECK(file != nullptr, "temporary file");
    // An empty log skips fwrite, so `bytes` is never used when the size is 0.
    FUZZ_CHECK(size == 0 || std::fwrite(bytes, 1, size, file) == size, "temporary file write");
    // A stream opened for update needs a repositioning call between writing and reading; this one
    // also puts the reader at the first byte.
    std::rewind(file);
    return file;
}

size_t read_size_from(uint8_t high, uint8_t low) {
    if (high == 0xFF) return SCAN_READ_SIZE;
    // Adding 1 after the remainder keeps the size from being 0: the pair 0x10, 0x00 is 4096,
    // leaves 0 and gives 1, while 0x0F, 0xFF gives 4096.
    return 1 + ((size_t(high) << 8 | low) % 4096);
}

namespace {

// `slot` owns the output memory and `data` holds raw pointers into it, so no slot vector may be
// resized once `data` is filled.
struct Outputs {
    const FrameLayout *layout;
    std::vector<uint8_t> slot[MAX_SLOTS];
    uint8_t *data[MAX_SLOTS];
    std::vector<std::vector<uint8_t>> frames;  // what the scanner handed on, in order
    std::vector<int64_t> offsets;              // where each of them starts
    std::vector<ReferenceRun> runs;            // the runs of rejected candidates reported
    // The frame index at which the next run must start; a gap or a repeat between runs fails in
    // take.
    int64_t next_first;
    int64_t marks;
};

// Stores a run through the layout and also keeps a raw copy of each frame, so that scanning and
// storing can be checked apart. With length 10, a run of first 3, count 2 and offset 40 records
// offsets 40 and 50 and expects the next run at 5.
void take(void *state, const uint8_t *frames, int64_t first, int64_t count, int64_t offset) {
    Outputs *out = static_cast<Outputs *>(state);
    FUZZ_CHECK(first == out->next_first, "runs arrive in file order");
    FUZZ_CHECK(count > 0, "runs are not empty");
    store_frames(*out->layout, out->data, frames, first, count);
    const size_t length = out->layout->frame_length;
    for (int64_t k = 0; k < count; ++k) {
        out->frames.emplace_back(frames + size_t(k) * length, frames + size_t(k + 1) * length);
        out->offsets.push_back(offset + k * int64_t(length));
    }
    out->next_first = first + count;
}

void marks(void *state, int64_t count) {
    FUZZ_CHECK(count > 0, "mark batches are not empty");
    static_cast<Outputs *>(state)->marks += count;
}

void rejected(void *state, const RejectedRun &run) {
    FUZZ_CHECK(run.marks > 0 && run.bytes > 0, "rejected runs are not empty");
    static_cast<Outputs *>(state)->runs.push_back({run.offset, run.bytes, run.marks});
}

// The field as the host reads it: big-endian words built from their bytes with shifts.
void decode_field(const OutputSlot &slot, const uint8_t *field, uint8_t *into) {
    const size_t bytes = slot.bytes_per_frame;
    // The step depends on the conversion, so a swapped field must be a whole number of words long;
    // otherwise the last word would read past the field.
    for (size_t i = 0; i < bytes;) {
        if (slot.conversion == Conversion::SWAP16) {
            const uint16_t word = uint16_t(field[i] << 8 | field[i + 1]);
            std::memcpy(into + i, &word, 2);
            i += 2;
        } else if (slot.conversion == Conversion::SWAP32) {
            // The cast comes before the shift because a byte promotes to signed int, where 0x80 or
            // more shifted by 24 would not fit.
            const uint32_t word = uint32_t(field[i]) << 24 | uint32_t(field[i + 1]) << 16 |
                                  uint32_t(field[i + 2]) << 8 | field[i + 3];
            std::memcpy(into + i, &word, 4);
            i += 4;
        } else {
            into[i] = field[i];
            i += 1;
        }
    }
}

void check_outputs(const Outputs &out, const Reference &model, int64_t kept) {
    const FrameLayout &layout = *out.layout;
    std::vector<uint8_t> expected;
    for (int s = 0; s < layout.slot_count; ++s) {
        const OutputSlot &slot = layout.slots[s];
        // The last two bytes of a frame are its checksum, so in a frame of 10 bytes a field may
        // end at 8 at the latest.
        FUZZ_CHECK(slot.frame_offset + slot.bytes_per_frame <= layout.frame_length - 2,
                   "fields lie between the header and the checksum");
        if (slot.bytes_per_frame == 0) continue;  // a log of no IMUs has no inertial values
        expected.resize(slot.bytes_per_frame);
        for (int64_t k = 0; k < kept; ++k) {
            decode_field(slot, model.frames[size_t(k)].data() + slot.frame_offset, expected.data());
            FUZZ_CHECK(std::memcmp(out.slot[s].data() + size_t(k) * slot.bytes_per_frame,
                                   expected.data(), slot.bytes_per_frame) == 0,
                       "stored fields equal the plain decoding");
        }
    }
}

}  // namespace

Reference check_layout_scan(const FrameLayout &layout, const uint8_t *log, size_t size,
                            size_t read_size, int64_t capacity) {
    const size_t length = layout.frame_length;
    if (capacity < 0) capacity = frame_capacity(int64_t(size), length);
    // Value initialization sets next_first and marks to 0, which the first callback relies on.
    Outputs out = {};
    out.layout = &layout;
    for (int s = 0; s < layout.slot_count; ++s) {
        out.slot[s].resize(size_t(capacity) * layout.slots[s].bytes_per_frame);
        out.data[s] = out.slot[s].data();
    }
    FILE *file = memory_stream(log, size);
    const FrameSink sink = {take, marks, rejected, &out, capacity};
    const ScanResult result = scan_frames_in_reads(file, length, sink, read_size);
    std::fclose(file);

    // The scan stops at the capacity, as the model does.
    const Reference model = reference_scan(log, size, length, capacity);
    const int64_t kept = int64_t(model.frames.size());
    FUZZ_CHECK(kept <= capacity, "no more frames than the capacity");
    FUZZ_CHECK(result.error == 0, "a stream in memory reads without error");
    FUZZ_CHECK(result.marks == model.marks, "marks equal the reference's");
    // The scanner reports marks both in its result and in batches to the sink; both totals must
    // match the model, so a lost batch shows up here.
    FUZZ_CHECK(out.marks == model.marks, "every mark reaches the sink");
    FUZZ_CHECK(result.frames == kept, "frames kept up to the capacity");
    // This must precede the loop below, which indexes the recorded frames and offsets up to
    // `kept`.
    FUZZ_CHECK(int64_t(out.frames.size()) == kept, "the sink saw every kept frame");
    FUZZ_CHECK(result.next == model.next, "the scan stops where the reference does");
    FUZZ_CHECK(result.reached_end == model.reached_end, "the end is reached as in the reference");
    FUZZ_CHECK(result.tail_bytes == model.tail_bytes, "the cut last candidate is measured");
    FUZZ_CHECK(out.runs == model.runs, "rejected runs equal the reference's");
    for (int64_t k = 0; k < kept; ++k) {
        FUZZ_CHECK(out.frames[size_t(k)] == model.frames[size_t(k)],
                   "accepted frames equal the reference's, in order");
        FUZZ_CHECK(out.offsets[size_t(k)] == int64_t(model.offsets[size_t(k)]),
                   "frames are handed on with their offsets");
    }
    // Runs last because it takes the model's frames as the source of the expected fields, which
    // the checks above have matched to the scanner's.
    check_outputs(out, model, kept);
    return model;
}

void check_format_input(FrameLayout (*layout_for)(uint8_t), const uint8_t *data, size_t size) {
    if (size < 4) return;
    // Mostly few IMUs, so that short inputs hold whole frames; now and then any count.
    const uint8_t imu_count = (data[0] & 0x80) ? data[0] : uint8_t(data[0] & 0x07);
    const size_t read_size = read_size_from(data[1], data[2]);
    const FrameLayout layout = layout_for(imu_count);
    const uint8_t *log = data + 4;
    // An input of exactly 4 bytes is an empty log, which is still scanned.
    const size_t log_size = size - 4;
    int64_t capacity = frame_capacity(int64_t(log_size), layout.frame_length);
    // The byte can only lower the capacity: 0x83 allows 3 frames if the log has room for more,
    // 0x80 allows none, and a clear top bit leaves the log's own capacity.
    if ((data[3] & 0x80) && int64_t(data[3] & 0x7F) < capacity) capacity = data[3] & 0x7F;
    check_layout_scan(layout, log, log_size, read_size, capacity);
}
