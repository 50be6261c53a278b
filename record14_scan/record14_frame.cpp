/*
 * Supplies the call contract and frame layout for a scan with one input and one INT32 output.
 */
#include "record14_scan/record14_frame.h"

const CallContract RECORD14_CALL = {
    1, "exactly one outputs required",
    1, "one inputs required (filename)",
    FILENAME_MESSAGE,
    nullptr,
};

FrameLayout record14_layout(uint8_t) {
    FrameLayout layout = {};
    layout.frame_length = RECORD14_FRAME_LENGTH;
    layout.slot_count = 1;
    // 14 values of 4 bytes fill the 56, so change both numbers together.
    layout.slots[OUT_RECORDS] = {ElementClass::INT32, 14, false, 4, 56, Conversion::SWAP32};
    return layout;
}
