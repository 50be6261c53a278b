// Arbitrary bytes as a log of the record14 format (see fuzz_check.h for how they are read).
#include "imu_log/formats/record14_frame.h"
#include "fuzz_check.h"

using namespace imu_log;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    check_format_input(record14_layout, data, size);
    return 0;
}
