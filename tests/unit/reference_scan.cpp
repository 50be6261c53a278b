/*
 * Scans a log held in memory one candidate frame at a time, using a single buffer of one frame
 * length. An accepted frame is followed by a full read; a rejected one is shifted down to its next
 * 0xAA and topped up. The scan ends at the capacity or at the first read the log cannot fill.
 */
#include "reference_scan.h"

#include <cstring>

Reference reference_scan(const uint8_t *log, size_t log_size, size_t length, int64_t capacity) {
    Reference out;
    size_t next = 0;
    size_t held = 0;  // bytes of the current candidate in the buffer
    bool in_run = false;
    auto end_run = [&](size_t at) {
        if (in_run) out.runs.back().bytes = int64_t(at) - out.runs.back().offset;
        in_run = false;
    };
    auto read = [&](uint8_t *into, size_t count) {
        // The read position never passes log_size, so the subtraction cannot wrap.
        if (log_size - next < count) {
            // The bytes this read would deliver are dropped with the candidate they belong to.
            out.tail_bytes = int64_t(held + log_size - next);
            out.next = int64_t(next - held);
            out.reached_end = true;
            end_run(log_size);
            return false;
        }
        if (count > 0) std::memcpy(into, log + next, count);
        next += count;
        return true;
    };
    std::vector<uint8_t> buffer(length);
    if (capacity <= 0) return out;
    if (!read(buffer.data(), length)) return out;
    for (;;) {
        // The buffer is full after every read, so it holds the log's bytes [next - length, next).
        const size_t start = next - length;
        uint32_t sum = 0;
        for (size_t i = 0; i + 2 < length; ++i) sum += buffer[i];
        // The last two bytes hold the sum of the others modulo 65536, high byte first: a sum of
        // 66215 is stored as 679, bytes 2 and 167.
        const bool passes =
            buffer[0] == 0xAA &&
            (sum & 0xFFFF) == uint32_t(buffer[length - 2] * 256 + buffer[length - 1]);
        size_t offset = 0, wanted = length;
        if (passes) {
            end_run(start);
            out.frames.push_back(buffer);
            out.offsets.push_back(start);
            if (int64_t(out.frames.size()) == capacity) {
                out.next = int64_t(next);
                return out;
            }
        } else {
            ++out.marks;
            if (!in_run) out.runs.push_back({int64_t(start), 0, 0});
            in_run = true;
            ++out.runs.back().marks;
            // Starting at 1 skips the header that just failed, so the scan moves on. With length
            // 22 and 0xAA at 5, 17 bytes are kept and 5 read.
            for (size_t i = 1; i < length; ++i)
                if (buffer[i] == 0xAA) {
                    std::memmove(buffer.data(), buffer.data() + i, length - i);
                    offset = length - i;
                    wanted = i;
                    break;
                }
        }
        held = offset;
        if (!read(buffer.data() + offset, wanted)) return out;
    }
}

Reference reference_scan(const std::vector<uint8_t> &log, size_t length, int64_t capacity) {
    return reference_scan(log.data(), log.size(), length, capacity);
}
