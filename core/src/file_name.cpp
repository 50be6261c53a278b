/*
 * Turns UTF-16 into NUL-terminated UTF-8 in the caller's buffer, joining surrogate pairs and
 * refusing unpaired ones. The length returned leaves out the NUL; on NO_UTF8_NAME the buffer may
 * hold earlier characters with no NUL after them.
 */
#include "imu_log/file_name.h"

namespace imu_log {

namespace {

bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

size_t utf8_from_utf16(const char16_t *units, size_t count, char *out, size_t capacity) {
    size_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t code = units[i];
        // A valid pair is consumed whole below, so a low surrogate met here has no high one before
        // it.
        if (is_low_surrogate(units[i])) return NO_UTF8_NAME;
        if (is_high_surrogate(units[i])) {
            if (i + 1 == count || !is_low_surrogate(units[i + 1])) return NO_UTF8_NAME;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (uint32_t(units[i + 1]) - 0xDC00);
            ++i;
        }
        const size_t length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        // Room for this character and the NUL after it.
        if (capacity - written < length + 1) return NO_UTF8_NAME;
        uint8_t *bytes = reinterpret_cast<uint8_t *>(out + written);
        switch (length) {
            case 1:
                bytes[0] = uint8_t(code);
                break;
            case 2:
                bytes[0] = uint8_t(0xC0 | (code >> 6));
                bytes[1] = uint8_t(0x80 | (code & 0x3F));
                break;
            case 3:
                bytes[0] = uint8_t(0xE0 | (code >> 12));
                bytes[1] = uint8_t(0x80 | ((code >> 6) & 0x3F));
                bytes[2] = uint8_t(0x80 | (code & 0x3F));
                break;
            default:
                bytes[0] = uint8_t(0xF0 | (code >> 18));
                bytes[1] = uint8_t(0x80 | ((code >> 12) & 0x3F));
                bytes[2] = uint8_t(0x80 | ((code >> 6) & 0x3F));
                bytes[3] = uint8_t(0x80 | (code & 0x3F));
                break;
        }
        written += length;
    }
    // Every character above kept a byte spare, so this fails only for an empty name and a capacity
    // of 0.
    if (capacity - written < 1) return NO_UTF8_NAME;
    out[written] = '\0';
    return written;
}

}  // namespace imu_log
