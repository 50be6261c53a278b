/*
 * Finds a reader's layout function by exact, case-sensitive name in a small table and calls it
 * with the IMU count.
 */
#include "bench/bench_formats.h"

#include <cstring>

#include "imu_log/formats/float_frame.h"
#include "imu_log/formats/inertial_frame.h"
#include "imu_log/formats/record14_frame.h"
#include "imu_log/formats/thermal_frame.h"

using namespace imu_log;

bool layout_by_name(const char *reader, uint8_t imu_count, FrameLayout *layout) {
    struct Named { const char *name; FrameLayout (*layout_for)(uint8_t); };
    const Named readers[] = {{"array_inertial_scan", inertial_layout},
                             {"array_thermal_scan", thermal_layout},
                             {"single_float_scan", float_layout},
                             {"record14_scan", record14_layout}};
    for (const Named &r : readers) {
        if (std::strcmp(reader, r.name) != 0) continue;
        *layout = r.layout_for(imu_count);
        return true;
    }
    // The caller's layout is left unwritten here, so it may be used only after a true result.
    return false;
}
