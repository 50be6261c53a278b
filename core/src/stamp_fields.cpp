/*
 * Turns a stamp summary into named fields by copying each table row and filling in its value and
 * presence; rows are matched to values by index alone, so the table and both local arrays must
 * keep one order.
 */
#include "imu_log/stamp_fields.h"

namespace imu_log {

const StampField STAMP_FIELDS[STAMP_FIELD_COUNT] = {
    {"first_unwrapped", "first_time_stamp", false, false, 0, 0.0},
    {"last_unwrapped", "last_time_stamp", false, false, 0, 0.0},
    {"wraps", "wraps", false, false, 0, 0.0},
    {"duration", "duration", false, false, 0, 0.0},
    {"median_step", "median_step", true, false, 0, 0.0},
    {"gaps", "gaps", false, false, 0, 0.0},
};

void stamp_fields(const StampSummary &stamps, bool has_stamps,
                  StampField fields[STAMP_FIELD_COUNT]) {
    const bool any = has_stamps && stamps.count > 0;
    const bool steps = any && stamps.steps_known;
    // In the table's order.
    const int64_t wholes[STAMP_FIELD_COUNT] = {stamps.first, stamps.last, stamps.wraps,
                                               stamps.duration, 0, stamps.gaps};
    const bool present[STAMP_FIELD_COUNT] = {any, any, any, any, steps, steps};
    for (int f = 0; f < STAMP_FIELD_COUNT; ++f) {
        fields[f] = STAMP_FIELDS[f];
        fields[f].present = present[f];
        // An absent field keeps the zero values of its table row.
        if (!present[f]) continue;
        // median_step is the one real field; its 0 in wholes only holds the place.
        if (fields[f].is_real)
            fields[f].real = stamps.median_step;
        else
            fields[f].whole = wholes[f];
    }
}

}  // namespace imu_log
