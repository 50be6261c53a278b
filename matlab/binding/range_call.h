// The companions of ranges and time: imu_log_index (the index of a log, built, saved or
// loaded), imu_log_summary (exact statistics of a log or of a range of it), and imu_log_read's
// 'Frames', 'TimeStamps' and 'Index' options. All the work is the core's (log_index.h,
// log_ranges.h, log_summary.h, layout_check.h); this binding checks the host's values, converts
// an index between its struct and the core's form, and makes the outputs.
//
// MATLAB counts frames from 1 and includes both ends: 'Frames', [first last] is the core's
// [first - 1, last). 'TimeStamps', [t0 t1] holds every frame whose unwrapped stamp t has
// t0 <= t <= t1. An index as a struct holds its blocks as int64, so that offsets and stamps of
// any size stay exact. The companions that scan a whole log (imu_log_index, imu_log_summary,
// and imu_log_info through answer_info) warn, once, with imu_log_readers:implausible_layout when
// the reader's layout leaves most of the log outside frames. The warning is raised when the call
// holds nothing of its own, since a host that turns warnings into errors does not return.
#pragma once

#include "imu_log/log_survey.h"
#include "matlab/binding/companion_call.h"
#include "mex.h"

namespace imu_log::mex {

void answer_index(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
void answer_summary(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

// imu_log_read with 'Frames' or 'TimeStamps' among its options: answers the call and returns
// true; false when neither is there (the call is then an ordinary part). Raises for 'Index'
// without a range, and for a range with 'Start', 'MaxFrames' or 'MaxBytes'.
bool answer_range_read(const ReaderCall &call, const PartOptions &options, int nrhs,
                       const mxArray *prhs[], mxArray *plhs[]);

// The warning of an implausible layout for `frames` accepted frames of a log of `size` bytes,
// if it is one.
void warn_if_implausible(const char *name, const ReaderCall &call, int64_t frames,
                         int64_t size);

// Adds the time and plausibility fields of imu_log_info to `info`.
void set_time_fields(mxArray *info, const StampSummary &stamps, bool has_stamps, double fraction);

}  // namespace imu_log::mex
