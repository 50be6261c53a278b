// The companions' answers to a call from MATLAB or Octave: imu_log_info (a survey of a log as a
// reader would read it), imu_log_guess (which readers and IMU counts fit a log) and
// imu_log_read (one part of a log, resumable where it stopped).
//
// Each checks its arguments first (companion_args.h holds the rules), in the order outputs,
// inputs, file name, reader, IMU count, options, and raises the first failure with its
// identifier before anything is opened. None prints a mark. Unlike the readers, which answer a
// file that cannot be opened with empty outputs, the companions raise
// imu_log_readers:cannot_open naming it: a survey or a part of nothing is a mistake worth
// hearing about. Reads that fail and memory that runs out raise as the readers do. Results are
// structs; counts and offsets are doubles.
#pragma once

#include <cstdint>

#include "imu_log/reader_table.h"
#include "matlab/binding/companion_args.h"
#include "matlab/binding/gateway.h"
#include "mex.h"

namespace imu_log::mex {

void answer_info(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
void answer_guess(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
void answer_read(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
// imu_log_threads: the thread count of reads (thread_setting.h).
void answer_threads(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
// imu_log_plan: a log's exact parts of about 'PartBytes' bytes (core/log_plan.h).
void answer_plan(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

// The steps every companion that takes a reader shares (range_call.cpp uses them too).
// The call's checked arguments: the reader and, for the array readers, the IMU count; the
// options, if any, start at input `options_from`.
struct ReaderCall {
    const ReaderEntry *reader;
    uint8_t imu_count;
    int options_from;
};

// What may follow the reader's name (and the IMU count): options, whatever their names, which
// the options' own check refuses; or only options by name, anything else being one input too
// many (imu_log_info, which took no options at first).
enum class ExtraInputs { OPTIONS, NAMED_OPTIONS };

ReaderCall check_reader_call(int nlhs, int nrhs, const mxArray *prhs[], ExtraInputs extra);
// The IMU count as an index and the warnings record it: -1 for a reader that takes none.
int recorded_count(const ReaderCall &call);
PartOptions check_part_options(int first, int nrhs, const mxArray *prhs[]);
// Host values reduced to what the rules look at (companion_args.h).
WholeNumber whole_number_of(const mxArray *array);
OptionValue option_value_of(const mxArray *array);
ClockValue clock_value_of(const mxArray *array);
// A clock as a MATLAB struct: frame, last_unwrapped and origin (ClockFields).
mxArray *clock_struct(const FrameClock &clock);
// The name as a narrow string in host memory, or an error when it names no file at all.
char *fetch_log_name(const mxArray *array);
[[noreturn]] void raise_cannot_open(const char *name);
mxArray *double_scalar(int64_t value);
// A part's answer: the reader's outputs under their names, headers and offsets when asked,
// then next, marks and done; then the part on the log's clock: first_frame, its frames' whole-log
// unwrapped_time_stamps, next_clock and, with a tick rate, seconds. The struct takes over the
// part's arrays.
mxArray *part_struct(const ReaderEntry &reader, const FrameLayout &layout,
                     const PartOptions &options, const Part &part, bool done);

}  // namespace imu_log::mex
