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
// the reader's layout leaves most of the log outside frames (warn_if_implausible, gateway.h).
#pragma once

#include "imu_log/log_survey.h"
#include "matlab/binding/companion_call.h"
#include "mex.h"

namespace imu_log::mex {

void answer_index(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
void answer_summary(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

// The range options of a call, among its name-value pairs: 'Frames' or 'TimeStamps' (checked,
// as the core's selection) and 'Index' (a struct or a name, converted when it is used). For
// imu_log_summary (`summary`), any other name is unknown. Raises for both ranges at once, and
// for an index without a range in a summary.
struct RangeOptions {
    bool has_frames, has_stamps;
    Selection selection;
    const mxArray *index;  // null: none given
    double tick_rate;      // imu_log_summary's 'TickRate'; 0: not given
};

RangeOptions find_range_options(int first, int nrhs, const mxArray *prhs[], bool summary);

// imu_log_read with 'Frames' or 'TimeStamps' among its options. Raises for a range with
// 'Start', 'Stop', 'MaxFrames', 'MaxBytes' or 'Clock'.
void answer_range_read(const ReaderCall &call, const PartOptions &options,
                       const RangeOptions &ranges, const mxArray *prhs[], mxArray *plhs[]);

// The log's clock at `start` from the index `given` ('Index'): known at the log's start and at
// the start of each block (clock_at_index), not known elsewhere. Raises for an index that does
// not fit the log.
FrameClock index_clock(const char *name, const ReaderCall &call, const mxArray *given,
                       int64_t start);

// Adds the time and plausibility fields of imu_log_info to `info`.
void set_time_fields(mxArray *info, const StampSummary &stamps, bool has_stamps, double fraction);

// Adds duration_seconds and median_step_seconds, at `tick_rate` ticks a second, to `info` or a
// summary: [] where duration and median_step are.
void set_seconds_fields(mxArray *info, const StampSummary &stamps, bool has_stamps,
                        double tick_rate);

}  // namespace imu_log::mex
