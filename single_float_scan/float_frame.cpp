/*
 * Supplies the call contract and frame layout for a scan that splits a frame into three outputs.
 */
#include "single_float_scan/float_frame.h"

const CallContract SINGLE_FLOAT_CALL = {
    3, THREE_OUTPUTS_MESSAGE,
    1, "one input (filename) required",
    FILENAME_MESSAGE,
    nullptr,
};

FrameLayout float_layout(uint8_t) {
    FrameLayout layout = {};
    layout.frame_length = FLOAT_FRAME_LENGTH;
    layout.slot_count = 3;
    layout.slots[OUT_FLOAT_INERTIAL] = {ElementClass::SINGLE, 6, false, 8, 24, Conversion::SWAP32};
    layout.slots[OUT_FLOAT_TIME_STAMPS] = {ElementClass::UINT32, 1, false, 4, 4,
                                           Conversion::SWAP32};
    // Covers bytes 4 to 31 again, unswapped: the time stamp (4 + 4 = 8) and the inertial values (8
    // + 24 = 32).
    layout.slots[OUT_FLOAT_RAW] = {ElementClass::UINT8, 1, true, 4, 28, Conversion::COPY};
    return layout;
}
