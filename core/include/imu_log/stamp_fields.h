// The stamps' time as every face shows it: the fields of a StampSummary (time_stamps.h) that
// imu_log_info and info, imu_log_summary and summary give, in this order, each a value or none.
//
// A field is none ([] in MATLAB, None in Python) for a reader without stamps and without
// frames; median_step and gaps also without steps to take them from (steps_known false, as
// with a single frame). median_step is a double, the others whole numbers. A summary names the
// first two fields first_time_stamp and last_time_stamp too (summary_name), as it always has,
// with the same unwrapped values: names kept for one release beside first_unwrapped and
// last_unwrapped, which the faces mark deprecated (raw stamps are *_time_stamp everywhere else).
#pragma once

#include <cstdint>

#include "imu_log/time_stamps.h"

namespace imu_log {

struct StampField {
    const char *name;          // the field's name in info, and the key of the core's answers
    const char *summary_name;  // its name in a summary
    bool is_real;              // the value is `real`; else `whole`
    bool present;              // false: none
    int64_t whole;
    double real;
};

constexpr int STAMP_FIELD_COUNT = 6;

// The fields' names and kinds, in order, none present.
extern const StampField STAMP_FIELDS[STAMP_FIELD_COUNT];

// STAMP_FIELDS with the values of `stamps` (the summary of a reader's stamps; `has_stamps`:
// the reader's frames have stamps) filled in.
void stamp_fields(const StampSummary &stamps, bool has_stamps,
                  StampField fields[STAMP_FIELD_COUNT]);

}  // namespace imu_log
