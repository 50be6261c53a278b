// The companions' answers to a call from MATLAB or Octave: imu_log_info (a survey of a log as a
// reader would read it), imu_log_guess (which readers and IMU counts fit a log), imu_log_read
// (one part of a log, resumable where it stopped, on the log's clock), imu_log_threads and
// imu_log_plan.
//
// Each checks its arguments first (companion_steps.h, with the rules of companion_args.h), and
// raises the first failure with its identifier before anything is opened. None prints a mark.
// Unlike the readers, which answer a file that cannot be opened with empty outputs, the
// companions raise imu_log_readers:cannot_open naming it: a survey or a part of nothing is a
// mistake worth hearing about. Reads that fail and memory that runs out raise as the readers do.
#pragma once

#include "mex.h"

namespace imu_log::mex {

void answer_info(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
void answer_guess(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
// With 'Frames' or 'TimeStamps' a range (range_call.h); else a part from 'Start'.
void answer_read(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
// imu_log_threads: the thread count of reads (thread_setting.h).
void answer_threads(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
// imu_log_plan: a log's exact parts of about 'PartBytes' bytes (log_plan.h), on its clock.
void answer_plan(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

}  // namespace imu_log::mex
