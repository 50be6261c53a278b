// The steps every companion's answer shares, between the host and the rules: the call's reader
// and IMU count, its options read once (one loop, one name matcher, the one table of
// companion_args.h), host values reduced to what the rules look at, the log's name, and a
// part's answer as a struct.
//
// A companion checks its arguments first, in the order outputs, inputs, file name, reader, IMU
// count, options, and raises the first failure with its identifier before anything is opened.
// Results are structs; counts and offsets are doubles, stamps int64.
#pragma once

#include <cstdint>

#include "imu_log/frame_clock.h"
#include "imu_log/frame_layout.h"
#include "imu_log/reader_table.h"
#include "matlab/binding/companion_args.h"
#include "matlab/binding/gateway.h"
#include "mex.h"

namespace imu_log::mex {

extern const char *const ONE_OUTPUT_MESSAGE;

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

// The options of `set` among inputs first to nrhs - 1, name-value pairs, each checked as its
// kind says; raises the first failure (finish_options gives the order) with
// imu_log_readers:bad_option. `reader_has_stamps`: the call's reader has time stamps.
CallOptions read_call_options(const OptionSet &set, int first, int nrhs, const mxArray *prhs[],
                              bool reader_has_stamps);

// Host values reduced to what the rules look at.
WholeNumber whole_number_of(const mxArray *array);
OptionValue option_value_of(const mxArray *array);
ClockValue clock_value_of(const mxArray *array);

// The name as a narrow string in host memory, or an error when it names no file at all.
char *fetch_log_name(const mxArray *array);
[[noreturn]] void raise_cannot_open(const char *name);

mxArray *double_scalar(int64_t value);
// An int64 scalar, or a 0 x 0 int64 where there is none.
mxArray *int64_or_empty(bool present, int64_t value);
// A clock as a MATLAB struct: frame, last_unwrapped and origin (ClockFields).
mxArray *clock_struct(const FrameClock &clock);

// A part's answer: the reader's outputs under their names, headers and offsets when asked,
// then next, marks and done; then the part on the log's clock: first_frame, its frames' whole-log
// unwrapped_time_stamps, next_clock and, with a tick rate, seconds. The struct takes over the
// part's arrays.
mxArray *part_struct(const ReaderEntry &reader, const FrameLayout &layout,
                     const CallOptions &options, const Part &part, bool done);

}  // namespace imu_log::mex
