#include "reference_scan.h"

#include <cstring>

Reference reference_scan(const uint8_t *log, size_t log_size, size_t length) {
    Reference out;
    size_t next = 0;
    auto read = [&](uint8_t *into, size_t count) {
        if (log_size - next < count) return false;
        if (count > 0) std::memcpy(into, log + next, count);
        next += count;
        return true;
    };
    std::vector<uint8_t> buffer(length);
    if (!read(buffer.data(), length)) return out;
    for (;;) {
        // The buffer is full after every read, so it holds the log's bytes [next - length, next).
        const size_t start = next - length;
        uint32_t sum = 0;
        for (size_t i = 0; i + 2 < length; ++i) sum += buffer[i];
        const bool passes = buffer[0] == 0xAA &&
                            (sum & 0xFFFF) == uint32_t(buffer[length - 2] * 256 + buffer[length - 1]);
        size_t offset = 0, wanted = length;
        if (passes) {
            out.frames.push_back(buffer);
            out.offsets.push_back(start);
        } else {
            ++out.marks;
            for (size_t i = 1; i < length; ++i)
                if (buffer[i] == 0xAA) {
                    std::memmove(buffer.data(), buffer.data() + i, length - i);
                    offset = length - i;
                    wanted = i;
                    break;
                }
        }
        if (!read(buffer.data() + offset, wanted)) return out;
    }
}

Reference reference_scan(const std::vector<uint8_t> &log, size_t length) {
    return reference_scan(log.data(), log.size(), length);
}
