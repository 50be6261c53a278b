// Valid frames, damaged at random: every frame that the damage left whole must be recovered,
// unless a false candidate that the scan accepted overlaps it. (A candidate that fails never
// jumps past a true header inside it, so only an accepted one can carry the scan over a frame.)
//
// Input: byte 0 chooses the frame length, byte 1 the number of frames, bytes 2 to 5 seed their
// contents, bytes 6 and 7 the read size; each further group of four bytes is one damage: a byte
// flipped or set to 0xAA, junk inserted, a stretch cut out, or the end of the log cut off.
#include <random>

#include "imu_log/frame_scanner.h"
#include "fuzz_check.h"
#include "test_support.h"

using namespace imu_log;

namespace {

constexpr size_t FORMAT_LENGTHS[] = {10, 14, 22, 34, 58, 62, 520, 3070};
constexpr int32_t JUNK = -1;

// The log, and for each of its bytes the position it had in the undamaged log of whole frames,
// or JUNK for a byte the damage wrote.
struct Damaged {
    Bytes bytes;
    std::vector<int32_t> origin;
};

void apply_damage(Damaged &log, const uint8_t *op, std::mt19937 &random) {
    const size_t size = log.bytes.size();
    const size_t at = size == 0 ? 0 : (size_t(op[1]) << 8 | op[2]) % size;
    switch (op[0] % 5) {
        case 0:  // a flipped byte
            if (size == 0) return;
            log.bytes[at] ^= uint8_t(op[3] | 1);
            log.origin[at] = JUNK;
            return;
        case 1:  // a byte that now looks like a header
            if (size == 0 || log.bytes[at] == FRAME_HEADER) return;
            log.bytes[at] = FRAME_HEADER;
            log.origin[at] = JUNK;
            return;
        case 2: {  // junk, rich in 0xAA when op[3] says so
            Bytes junk(op[3] % 97);
            for (auto &b : junk) b = (op[3] & 0x80) && random() % 2 ? FRAME_HEADER : uint8_t(random());
            log.bytes.insert(log.bytes.begin() + long(at), junk.begin(), junk.end());
            log.origin.insert(log.origin.begin() + long(at), junk.size(), JUNK);
            return;
        }
        case 3: {  // a stretch cut out
            const size_t cut = std::min(size_t(op[3] % 67), size - at);
            log.bytes.erase(log.bytes.begin() + long(at), log.bytes.begin() + long(at + cut));
            log.origin.erase(log.origin.begin() + long(at), log.origin.begin() + long(at + cut));
            return;
        }
        default: {  // the end cut off
            const size_t cut = std::min(size_t(op[3]), size);
            log.bytes.resize(size - cut);
            log.origin.resize(size - cut);
            return;
        }
    }
}

// Where frame `index` lies whole in the damaged log, or SIZE_MAX when the damage touched it.
size_t whole_frame_at(const Damaged &log, size_t index, size_t length) {
    const int32_t first = int32_t(index * length);
    for (size_t at = 0; at + length <= log.origin.size(); ++at) {
        if (log.origin[at] != first) continue;
        for (size_t i = 1; i < length; ++i)
            if (log.origin[at + i] != first + int32_t(i)) return SIZE_MAX;
        return at;
    }
    return SIZE_MAX;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 8) return 0;
    const size_t length = data[0] < 128 ? MIN_FRAME_LENGTH + data[0] : FORMAT_LENGTHS[data[0] % 8];
    const size_t frame_count = 1 + data[1] % (length > 600 ? 4 : 40);
    const uint32_t seed = uint32_t(data[2]) << 24 | uint32_t(data[3]) << 16 |
                          uint32_t(data[4]) << 8 | data[5];
    const size_t read_size = read_size_from(data[6], data[7]);

    Damaged log;
    for (size_t f = 0; f < frame_count; ++f) {
        // Frames with 0xAA inside them now and then, which the scan may take for headers.
        const Bytes frame = random_frame(length, seed + uint32_t(f), (seed >> (f % 32)) & 1);
        log.bytes.insert(log.bytes.end(), frame.begin(), frame.end());
    }
    for (size_t i = 0; i < log.bytes.size(); ++i) log.origin.push_back(int32_t(i));
    std::mt19937 random(seed);
    for (size_t op = 8; op + 4 <= size; op += 4) apply_damage(log, data + op, random);

    // No outputs: the frames and their offsets are what this target checks.
    FrameLayout layout = {};
    layout.frame_length = length;
    const Reference model =
        check_layout_scan(layout, log.bytes.data(), log.bytes.size(), read_size, -1);

    for (size_t f = 0; f < frame_count; ++f) {
        const size_t at = whole_frame_at(log, f, length);
        if (at == SIZE_MAX) continue;
        bool recovered = false, overlapped = false;
        for (size_t offset : model.offsets) {
            if (offset == at) recovered = true;
            else if (offset < at + length && at < offset + length) overlapped = true;
        }
        FUZZ_CHECK(recovered || overlapped, "a whole frame is recovered unless a false one overlaps it");
    }
    return 0;
}
