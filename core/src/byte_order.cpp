/*
 * Reverses 2-byte or 4-byte fields while copying, sixteen bytes at a time where the block kernels
 * are compiled in, then field by field.
 */
#include "byte_order.h"

namespace imu_log {

void swap16_copy(uint8_t *destination, const uint8_t *source, size_t byte_count) {
    if (host_is_big_endian()) {
        // Rounding down to whole fields (7 bytes become 6) leaves the same trailing byte unwritten
        // as the loops below.
        if (byte_count >= 2) std::memcpy(destination, source, byte_count / 2 * 2);
        return;
    }
    size_t i = 0;
#if defined(BYTE_ORDER_BLOCKS)
    for (; i + 16 <= byte_count; i += 16)
        store_block(destination + i, swap16_block(load_block(source + i)));
#endif
    for (; i + 2 <= byte_count; i += 2) {
        destination[i] = source[i + 1];
        destination[i + 1] = source[i];
    }
}

void swap32_copy(uint8_t *destination, const uint8_t *source, size_t byte_count) {
    if (host_is_big_endian()) {
        if (byte_count >= 4) std::memcpy(destination, source, byte_count / 4 * 4);
        return;
    }
    size_t i = 0;
#if defined(BYTE_ORDER_BLOCKS)
    for (; i + 16 <= byte_count; i += 16) {
        store_block(destination + i, swap32_block(load_block(source + i)));
    }
#endif
    // Goes on where the blocks stopped: of 23 bytes they take 16, this loop 4, and 3 stay
    // unwritten.
    for (; i + 4 <= byte_count; i += 4) {
        destination[i] = source[i + 3];
        destination[i + 1] = source[i + 2];
        destination[i + 2] = source[i + 1];
        destination[i + 3] = source[i];
    }
}

}  // namespace imu_log
