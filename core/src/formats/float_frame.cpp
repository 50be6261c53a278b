/*
 * Lays out the float frame's three output slots, the same for any argument, and screens frames by
 * the exponents of six big-endian floats.
 */
#include "imu_log/formats/float_frame.h"

namespace imu_log {

FrameLayout float_layout(uint8_t) {
    FrameLayout layout = {};
    layout.frame_length = FLOAT_FRAME_LENGTH;
    layout.slot_count = 3;
    layout.slots[OUT_FLOAT_INERTIAL] = number_columns(ElementClass::SINGLE, 6, 8);
    layout.slots[OUT_FLOAT_TIME_STAMPS] = number_columns(ElementClass::UINT32, 1, 4);
    layout.slots[OUT_FLOAT_RAW] = byte_row(4, 28);
    return layout;
}

bool float_frame_plausible(const uint8_t *frame) {
    // From the bits, so that no value is ever formed (a signalling NaN stays untouched).
    constexpr unsigned BIAS = 127, SPAN = 32;
    for (size_t v = 0; v < 6; ++v) {
        const uint8_t *b = frame + 8 + 4 * v;
        const unsigned exponent = (unsigned(b[0] & 0x7F) << 1) | (b[1] >> 7);
        const bool zero = exponent == 0 && (b[1] & 0x7F) == 0 && b[2] == 0 && b[3] == 0;
        // Exponents 95 to 158 pass, meaning magnitudes from 2^-32 to just under 2^32. Zeros of
        // either sign pass; subnormals, infinities and NaN fail.
        if (!zero && (exponent < BIAS - SPAN || exponent >= BIAS + SPAN)) return false;
    }
    return true;
}

}  // namespace imu_log
