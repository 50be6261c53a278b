// The companions of ranges and time: imu_log_index (the index of a log, built, saved or
// loaded), imu_log_summary (exact statistics of a log or of a range of it), and imu_log_read's
// 'Frames', 'TimeStamps' and 'Index' options. All the work is the core's (log_index.h,
// log_ranges.h, log_summary.h, layout_check.h); the options are read as every companion's are
// (companion_steps.h); this binding converts an index between its struct and the core's form,
// and makes the outputs.
//
// 'TimeStamps', [t0 t1] holds every frame whose unwrapped stamp t has t0 <= t <= t1, on the
// log's clock (frame_clock.h). An index as a struct holds its blocks as int64, so that offsets and stamps of
// any size stay exact. The companions that scan a whole log (imu_log_index, imu_log_summary,
// and imu_log_info through answer_info) warn, once, with imu_log_readers:implausible_layout when
// the reader's layout leaves most of the log outside frames (warn_if_implausible, gateway.h).
#pragma once

#include <cstdint>

#include "imu_log/frame_clock.h"
#include "imu_log/time_stamps.h"
#include "matlab/binding/companion_steps.h"
#include "mex.h"

namespace imu_log::mex {

void answer_index(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
void answer_summary(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
// imu_log_envelope: the exact envelope of a log or a range in bins of frames (log_envelope.h).
void answer_envelope(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

// imu_log_read with 'Frames' or 'TimeStamps' among its options (checked together by
// read_call_options): the range's frames, on the log's clock.
void answer_range_read(const ReaderCall &call, const CallOptions &options, const mxArray *prhs[],
                       mxArray *plhs[]);

// The log's clock at `start` from the index `given` ('Index'): known at the log's start and at
// the start of each block (clock_at_index), not known elsewhere. Raises for an index that does
// not fit the log.
FrameClock index_clock(const char *name, const ReaderCall &call, const void *given,
                       int64_t start);

// Adds the time and plausibility fields of imu_log_info to `info`.
void set_time_fields(mxArray *info, const StampSummary &stamps, bool has_stamps, double fraction);

// Adds duration_seconds and median_step_seconds, at `tick_rate` ticks a second, to `info` or a
// summary: [] where duration and median_step are.
void set_seconds_fields(mxArray *info, const StampSummary &stamps, bool has_stamps,
                        double tick_rate);

}  // namespace imu_log::mex
