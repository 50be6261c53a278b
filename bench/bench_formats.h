// The four readers' frame layouts by reader name, for the benchmark tools that stand in for a
// reader (the host floor and the straightforward design).
#pragma once

#include <cstdint>

#include "imu_log/frame_layout.h"

// False when `reader` names none of the four readers.
bool layout_by_name(const char *reader, uint8_t imu_count, imu_log::FrameLayout *layout);
