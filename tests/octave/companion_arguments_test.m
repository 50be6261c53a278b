% The companions' wrong arguments: each raises its fixed message with its identifier, in the
% order outputs, inputs, file name, reader, IMU count, options, before anything is opened (the
% log named here does not exist, so any check made after opening would say so instead), and
% prints nothing.

%!shared missing, reader_message, count_message
%! missing = [tempname() ".bin"];
%! reader_message = "the reader should be one of array_inertial_scan, array_thermal_scan, single_float_scan, record14_scan";
%! count_message = "the number of IMUs should be a whole number from 0 to 255";

%!function check_cases (f, cases)
%!  % Each row: label, output count, {inputs}, identifier, message (without the function's name).
%!  for c = 1:rows (cases)
%!    [label, nout, args, id, message] = cases{c, :};
%!    printed = evalc ("[got, got_id] = error_of (f, nout, args{:});");
%!    assert (strcmp (got_id, id), "%s, %s: identifier '%s'", f, label, got_id);
%!    assert (strcmp (got, [f ": " message]), "%s, %s: '%s'", f, label, got);
%!    assert (printed, "");
%!  end
%!endfunction

%!test
%! no_count = "single_float_scan and record14_scan take no number of IMUs";
%! needs_count = "the array readers need the number of IMUs after the reader's name";
%! too_many = "too many inputs: filename, reader, and imuCount for the array readers";
%! name_message = "input should be a string containing file name";
%! too_few = "the file name and a reader's name are required";
%! cases = {
%!   "two outputs",            2, {missing, "record14_scan"},                 "imu_log_readers:output_count", "at most one output"
%!   "no input",               1, {},                                         "imu_log_readers:input_count", too_few
%!   "no reader",              1, {missing},                                  "imu_log_readers:input_count", too_few
%!   "numeric file name",      1, {7, "record14_scan"},                       "imu_log_readers:file_name", name_message
%!   "cell file name",         1, {{missing}, "bad", "worse"},                "imu_log_readers:file_name", name_message
%!   "unknown reader",         1, {missing, "record15_scan"},                 "imu_log_readers:unknown_reader", reader_message
%!   "reader in capitals",     1, {missing, "RECORD14_SCAN"},                 "imu_log_readers:unknown_reader", reader_message
%!   "numeric reader",         1, {missing, 4},                               "imu_log_readers:unknown_reader", reader_message
%!   "a very long reader",     1, {missing, repmat("a", 1, 5000)},            "imu_log_readers:unknown_reader", reader_message
%!   "array without count",    1, {missing, "array_inertial_scan"},           "imu_log_readers:input_count", needs_count
%!   "single with count",      1, {missing, "single_float_scan", 4},          "imu_log_readers:input_count", no_count
%!   "count and one more",     1, {missing, "array_thermal_scan", 4, 5},      "imu_log_readers:input_count", too_many
%! };
%! for count = {4.5, -1, 256, NaN, Inf, complex(4, 0), [4 4], [], true, "4", int8(-3), uint16(300), sparse(4), {4}}
%!   cases(end+1, :) = {disp(count{1}), 1, {missing, "array_inertial_scan", count{1}}, "imu_log_readers:imu_count", count_message};
%! end
%! check_cases ("imu_log_info", cases);

%!test
%! name_message = "input should be a string containing file name";
%! offset_message = "Offset should be a whole number of bytes from 0 to 2^63 - 1";
%! check_cases ("imu_log_guess", {
%!   "two outputs",        2, {missing},              "imu_log_readers:output_count", "at most one output"
%!   "no input",           1, {},                     "imu_log_readers:input_count", "the file name is required"
%!   "numeric name",       1, {7},                    "imu_log_readers:file_name", name_message
%!   "two inputs",         1, {missing, missing},     "imu_log_readers:bad_option", "options should come in name-value pairs"
%!   "unknown option",     1, {missing, "Start", 0},  "imu_log_readers:bad_option", "unknown option: the option is Offset"
%!   "Offset -1",          1, {missing, "Offset", -1},       "imu_log_readers:bad_option", offset_message
%!   "Offset 0.5",         1, {missing, "offset", 0.5},      "imu_log_readers:bad_option", offset_message
%!   "Offset 2^63",        1, {missing, "Offset", 2^63},     "imu_log_readers:bad_option", offset_message
%!   "Offset uint64 max",  1, {missing, "Offset", intmax("uint64")}, "imu_log_readers:bad_option", offset_message
%!   "Offset true",        1, {missing, "Offset", true},     "imu_log_readers:bad_option", offset_message
%! });

%!test
%! id = "imu_log_readers:bad_option";
%! pairs = "options should come in name-value pairs";
%! unknown = "unknown option: the options are Start, Stop, MaxFrames, MaxBytes, Raw, Headers, Offsets, Frames, TimeStamps, Index, Clock and TickRate";
%! start = "Start should be a whole number of bytes from 0 to 2^63 - 1";
%! max_frames = "MaxFrames should be a whole number, 1 or more, or Inf";
%! cases = {
%!   "two outputs",          2, {missing, "record14_scan"},                          "imu_log_readers:output_count", "at most one output"
%!   "no reader",            1, {missing},                                           "imu_log_readers:input_count", "the file name and a reader's name are required"
%!   "unknown reader",       1, {missing, "x", "Start", 0},                           "imu_log_readers:unknown_reader", reader_message
%!   "array without count",  1, {missing, "array_thermal_scan"},                      "imu_log_readers:input_count", "the array readers need the number of IMUs after the reader's name"
%!   "array, option first",  1, {missing, "array_thermal_scan", "Start", 0},          "imu_log_readers:imu_count", count_message
%!   "single with count",    1, {missing, "record14_scan", 4, "Start", 0},            "imu_log_readers:input_count", "single_float_scan and record14_scan take no number of IMUs"
%!   "count 300",            1, {missing, "array_inertial_scan", 300},                "imu_log_readers:imu_count", count_message
%!   "a name alone",         1, {missing, "record14_scan", "Start"},                  id, pairs
%!   "three",                1, {missing, "array_inertial_scan", 1, "Raw", true, "Offsets"}, id, pairs
%!   "unknown name",         1, {missing, "record14_scan", "Begin", 0},               id, unknown
%!   "numeric name",         1, {missing, "single_float_scan", "Raw", 1, 5, 1},       id, unknown
%!   "a name too long",      1, {missing, "record14_scan", repmat("S", 1, 100), 1},   id, unknown
%!   "Start -1",             1, {missing, "record14_scan", "Start", -1},              id, start
%!   "Start 0.5",            1, {missing, "record14_scan", "start", 0.5},             id, start
%!   "Start Inf",            1, {missing, "record14_scan", "Start", Inf},             id, start
%!   "Start NaN",            1, {missing, "record14_scan", "Start", NaN},             id, start
%!   "Start [0 1]",          1, {missing, "record14_scan", "Start", [0 1]},           id, start
%!   "Start '0'",            1, {missing, "record14_scan", "Start", "0"},             id, start
%!   "Start true",           1, {missing, "record14_scan", "Start", true},            id, start
%!   "Start complex",        1, {missing, "record14_scan", "Start", complex(1, 1)},   id, start
%!   "Start 2^63",           1, {missing, "record14_scan", "Start", 2^63},            id, start
%!   "Start 1e300",          1, {missing, "record14_scan", "Start", 1e300},           id, start
%!   "Start uint64 max",     1, {missing, "record14_scan", "Start", intmax("uint64")}, id, start
%!   "Start int64 max + 1",  1, {missing, "record14_scan", "Start", uint64(2)^63},   id, start
%!   "MaxFrames 0",          1, {missing, "record14_scan", "MaxFrames", 0},           id, max_frames
%!   "MaxFrames -Inf",       1, {missing, "record14_scan", "MaxFrames", -Inf},        id, max_frames
%!   "MaxFrames 2.5",        1, {missing, "record14_scan", "maxframes", 2.5},         id, max_frames
%!   "MaxFrames []",         1, {missing, "record14_scan", "MaxFrames", []},          id, max_frames
%!   "Raw 2",                1, {missing, "record14_scan", "Raw", 2},                 id, "Raw should be true or false"
%!   "Raw 'yes'",            1, {missing, "record14_scan", "Raw", "yes"},             id, "Raw should be true or false"
%!   "Headers [true true]",  1, {missing, "record14_scan", "Headers", [true true]},   id, "Headers should be true or false"
%!   "Offsets NaN",          1, {missing, "record14_scan", "Offsets", NaN},           id, "Offsets should be true or false"
%!   "a bad option before a good one", 1, {missing, "record14_scan", "Raw", 3, "Start", -1}, id, "Raw should be true or false"
%! };
%! check_cases ("imu_log_read", cases);

%!test
%! % The clock and time options: 'TickRate' of imu_log_read, imu_log_info and imu_log_summary,
%! % 'Clock' of imu_log_read, and what they do not go with.
%! id = "imu_log_readers:bad_option";
%! tick = "TickRate should be a positive finite number of ticks a second";
%! clock_message = "Clock should be a part's next_clock or a planned part's clock: a struct with frame, last_unwrapped and origin";
%! good = struct ("frame", 5, "last_unwrapped", int64 (2^40), "origin", int64 (7));
%! bad_ticks = {0, -1, Inf, -Inf, NaN, true, "1e6", [1 2], complex(1, 1), sparse(1), {1e6}, []};
%! bad_clocks = {struct(), 3, "clock", struct("frame", {1, 2}, "last_unwrapped", [], "origin", []), ...
%!               rmfield(good, "origin"), setfield(good, "frame", 0), setfield(good, "frame", 1.5), ...
%!               setfield(good, "frame", Inf), setfield(good, "frame", true), ...
%!               setfield(good, "last_unwrapped", 0.5), setfield(good, "origin", "7"), ...
%!               setfield(good, "last_unwrapped", [1 2]), setfield(good, "origin", uint64(2)^63)};
%! for f = {"imu_log_read", "imu_log_info", "imu_log_summary"}
%!   cases = {};
%!   for k = 1:numel (bad_ticks)
%!     cases(end+1, :) = {sprintf("TickRate %d", k), 1, {missing, "single_float_scan", "TickRate", bad_ticks{k}}, id, tick};
%!   end
%!   check_cases (f{1}, cases);
%! end
%! cases = {};
%! for k = 1:numel (bad_clocks)
%!   cases(end+1, :) = {sprintf("Clock %d", k), 1, {missing, "array_inertial_scan", 1, "Start", 9, "Clock", bad_clocks{k}}, id, clock_message};
%! end
%! cases = [cases; {
%!   "Clock with Frames",     1, {missing, "record14_scan", "Frames", [1 2], "Clock", good}, id, "Frames and TimeStamps take no Clock: a range is read on the log's clock"
%!   "Clock with TimeStamps", 1, {missing, "single_float_scan", "Clock", good, "TimeStamps", [1 2]}, id, "Frames and TimeStamps take no Clock: a range is read on the log's clock"
%!   "Clock and Index",       1, {missing, "record14_scan", "Start", 62, "Clock", good, "Index", "x.idx"}, id, "give Clock or Index, not both"
%!   "a range with Start",    1, {missing, "record14_scan", "Frames", [1 2], "Start", 62}, id, "Frames and TimeStamps take no Start, Stop, MaxFrames or MaxBytes"
%! }];
%! check_cases ("imu_log_read", cases);
%! check_cases ("imu_log_info", {
%!   "a name alone",    1, {missing, "record14_scan", "TickRate"},             id, "options should come in name-value pairs"
%!   "Start",           1, {missing, "array_inertial_scan", 1, "Start", 0},     id, "unknown option: imu_log_info takes TickRate"
%!   "two good, a bad", 1, {missing, "record14_scan", "TickRate", 1, "tickrate", 2, "Clock", 1}, id, "unknown option: imu_log_info takes TickRate"
%! });
%! check_cases ("imu_log_summary", {
%!   "Start",           1, {missing, "record14_scan", "Start", 0},               id, "unknown option: imu_log_summary takes Frames, TimeStamps, Index and TickRate"
%!   "Index alone",     1, {missing, "record14_scan", "TickRate", 1, "Index", "x.idx"}, id, "Index goes with Frames or TimeStamps"
%! });

%!test
%! % What the checks take: counts of any numeric class, flags as numbers, huge offsets, Inf.
%! path = write_log (make_frame (1:19, 22));
%! for count = {1, uint8(1), int64(1), single(1), uint64(1)}
%!   part = imu_log_read (path, "array_inertial_scan", count{1}, "Start", uint64(0), "MaxFrames", Inf, "Raw", 0);
%!   assert (columns (part.inertial), 1);
%! end
%! part = imu_log_read (path, "array_inertial_scan", 1, "Start", 2^60, "MaxFrames", 1e12);
%! assert ([columns(part.inertial) part.next part.done], [0 2^60 1]);
%! part = imu_log_read (path, "array_inertial_scan", 1, "Start", intmax ("int64"));
%! assert (part.done);
%! part = imu_log_read (path, "array_inertial_scan", 1, "Start", 2^63 - 1024);
%! assert ([part.next part.done], [2^63 - 1024 1]);
%! delete (path);
