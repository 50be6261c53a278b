% Argument errors of array_inertial_scan: each call gets the message of the first failing
% check, in check order, before the file system is touched.

%!shared log_path, OUTPUTS, INPUTS, NAME, COUNT
%! log_path = write_log (make_frame ([1 2 3 0 0 0 42], 10));
%! OUTPUTS = "array_inertial_scan: exactly three outputs required: inertial data, time stamps, and raw data";
%! INPUTS = "array_inertial_scan: two inputs required, filename and number of IMUs";
%! NAME = "array_inertial_scan: input should be a string containing file name";
%! COUNT = "array_inertial_scan: input should be the number of IMUs, a scalar integer";

%!test
%! missing = [tempname() ".bin"];
%! cases = {
%!   "bare call",                    0, {log_path, uint8(0)},   OUTPUTS
%!   "one output",                   1, {log_path, uint8(0)},   OUTPUTS
%!   "two outputs",                  2, {log_path, uint8(0)},   OUTPUTS
%!   "four outputs",                 4, {log_path, uint8(0)},   OUTPUTS
%!   "two outputs, one input",       2, {log_path},             OUTPUTS
%!   "one output, missing file",     1, {missing, uint8(1)},    OUTPUTS
%!   "no input",                     3, {},                     INPUTS
%!   "one input",                    3, {log_path},             INPUTS
%!   "three inputs",                 3, {log_path, uint8(0), 1}, INPUTS
%!   "name as a number",             3, {5, uint8(0)},          NAME
%!   "name as a cell",               3, {{log_path}, uint8(0)}, NAME
%!   "name as a struct",             3, {struct("a", 1), uint8(0)}, NAME
%!   "name as a function handle",    3, {@sin, uint8(0)},       NAME
%!   "name and count both wrong",    3, {5, 2},                 NAME
%!   "count as a double",            3, {log_path, 2},          COUNT
%!   "count as int8",                3, {log_path, int8(2)},    COUNT
%!   "count as uint16",              3, {log_path, uint16(2)},  COUNT
%!   "count as single",              3, {log_path, single(2)},  COUNT
%!   "count as logical",             3, {log_path, true},       COUNT
%!   "count as a char",              3, {log_path, "a"},        COUNT
%!   "count as a row of uint8",      3, {log_path, uint8([2 2])}, COUNT
%!   "count as a column of uint8",   3, {log_path, uint8([2; 2])}, COUNT
%!   "count as a uint8 matrix",      3, {log_path, uint8([1 2; 3 4])}, COUNT
%!   "count as an empty uint8",      3, {log_path, uint8([])},  COUNT
%!   "count as a cell",              3, {log_path, {uint8(2)}}, COUNT
%!   "count as a missing file's",    3, {missing, 2},           COUNT
%! };
%! assert_errors ("array_inertial_scan", cases);

%!test
%! % Every uint8 scalar is a valid count: no error, whatever the log holds.
%! for n = uint8 ([0 1 4 200 255])
%!   assert (reader_error ("array_inertial_scan", 3, log_path, n), "");
%! end
