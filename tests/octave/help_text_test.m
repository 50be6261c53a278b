% The help beside each MEX file and of each m-code companion: `help <name>` shows the call form
% and the exact text and identifier of every argument error the function raises, and the
% identifiers of the errors a log can cause; without its MEX file a name says how to build it.

%!shared readers, companions
%! % name, its call form, and calls that fail its argument tests in order:
%! % {outputs, {inputs}, identifier}
%! readers = {
%!   "array_inertial_scan", "[inertial, time_stamps, raw] = array_inertial_scan (filename, imuCount)", ...
%!     {{1, {"x", uint8(1)}, "output_count"}, {3, {"x"}, "input_count"}, {3, {1, uint8(1)}, "file_name"}, ...
%!      {3, {"x", 1}, "imu_count"}}
%!   "array_thermal_scan", "[temperatures, time_stamps, raw] = array_thermal_scan (filename, imuCount)", ...
%!     {{2, {"x", uint8(1)}, "output_count"}, {3, {}, "input_count"}, {3, {{}, uint8(1)}, "file_name"}, ...
%!      {3, {"x", uint8([1 2])}, "imu_count"}}
%!   "single_float_scan", "[inertial, time_stamps, raw] = single_float_scan (filename)", ...
%!     {{0, {"x"}, "output_count"}, {3, {"x", "y"}, "input_count"}, {3, {7}, "file_name"}}
%!   "record14_scan", "records = record14_scan (filename)", ...
%!     {{2, {"x"}, "output_count"}, {1, {}, "input_count"}, {1, {7}, "file_name"}}
%! };
%! companions = {
%!   "imu_log_info", "info = imu_log_info (filename, reader, imuCount)", ...
%!     {{2, {"x", "record14_scan"}, "output_count"}, {1, {"x"}, "input_count"}, ...
%!      {1, {7, "record14_scan"}, "file_name"}, {1, {"x", "y"}, "unknown_reader"}, ...
%!      {1, {"x", "array_inertial_scan"}, "input_count"}, {1, {"x", "record14_scan", 1}, "input_count"}, ...
%!      {1, {"x", "array_inertial_scan", 1, 1}, "input_count"}, {1, {"x", "array_inertial_scan", 1.5}, "imu_count"}, ...
%!      {1, {"x", "record14_scan", "TickRate"}, "bad_option"}, {1, {"x", "record14_scan", "Start", 1}, "bad_option"}, ...
%!      {1, {"x", "record14_scan", "TickRate", 0}, "bad_option"}}
%!   "imu_log_guess", "guesses = imu_log_guess (filename)", ...
%!     {{2, {"x"}, "output_count"}, {1, {}, "input_count"}, {1, {7}, "file_name"}}
%!   "imu_log_read", "part = imu_log_read (filename, reader, imuCount, Name, Value, ...)", ...
%!     {{2, {"x", "record14_scan"}, "output_count"}, {1, {"x"}, "input_count"}, ...
%!      {1, {7, "record14_scan"}, "file_name"}, {1, {"x", "y"}, "unknown_reader"}, ...
%!      {1, {"x", "array_thermal_scan"}, "input_count"}, {1, {"x", "record14_scan", 1}, "input_count"}, ...
%!      {1, {"x", "array_thermal_scan", -1}, "imu_count"}, {1, {"x", "record14_scan", "Raw"}, "bad_option"}, ...
%!      {1, {"x", "record14_scan", "Until", 1}, "bad_option"}, {1, {"x", "record14_scan", "Start", -1}, "bad_option"}, ...
%!      {1, {"x", "record14_scan", "MaxFrames", 0}, "bad_option"}, {1, {"x", "record14_scan", "Raw", 2}, "bad_option"}, ...
%!      {1, {"x", "record14_scan", "Headers", 2}, "bad_option"}, {1, {"x", "record14_scan", "Offsets", 2}, "bad_option"}, ...
%!      {1, {"x", "record14_scan", "TickRate", -1}, "bad_option"}, {1, {"x", "record14_scan", "Start", 62, "Clock", 3}, "bad_option"}, ...
%!      {1, {"x", "record14_scan", "Frames", [1 2], "Clock", struct("frame", 1, "last_unwrapped", [], "origin", [])}, "bad_option"}, ...
%!      {1, {"x", "record14_scan", "Start", 62, "Clock", struct("frame", 1, "last_unwrapped", [], "origin", []), "Index", "x.idx"}, "bad_option"}}
%!   "imu_log_index", "idx = imu_log_index (filename, reader, imuCount, Name, Value, ...)", ...
%!     {{2, {"x", "record14_scan"}, "output_count"}, {1, {"x"}, "input_count"}, ...
%!      {1, {7, "record14_scan"}, "file_name"}, {1, {"x", "y"}, "unknown_reader"}, ...
%!      {1, {"x", "array_thermal_scan"}, "input_count"}, {1, {"x", "array_thermal_scan", -1}, "imu_count"}, ...
%!      {1, {"x", "record14_scan", "Save"}, "bad_option"}, {1, {"x", "record14_scan", "Stop", 1}, "bad_option"}, ...
%!      {1, {"x", "record14_scan", "Save", 1}, "bad_option"}, {1, {"x", "record14_scan", "BlockFrames", 0}, "bad_option"}}
%!   "imu_log_summary", "s = imu_log_summary (filename, reader, imuCount, Name, Value, ...)", ...
%!     {{2, {"x", "record14_scan"}, "output_count"}, {1, {"x"}, "input_count"}, ...
%!      {1, {7, "record14_scan"}, "file_name"}, {1, {"x", "y"}, "unknown_reader"}, ...
%!      {1, {"x", "array_thermal_scan"}, "input_count"}, {1, {"x", "record14_scan", 1}, "input_count"}, ...
%!      {1, {"x", "array_thermal_scan", 256}, "imu_count"}, {1, {"x", "record14_scan", "Frames"}, "bad_option"}, ...
%!      {1, {"x", "record14_scan", "Start", 1}, "bad_option"}, {1, {"x", "record14_scan", "Frames", [0 1]}, "bad_option"}, ...
%!      {1, {"x", "single_float_scan", "TimeStamps", [NaN 1]}, "bad_option"}, {1, {"x", "record14_scan", "Index", 3}, "bad_option"}, ...
%!      {1, {"x", "single_float_scan", "Frames", [1 2], "TimeStamps", [1 2]}, "bad_option"}, ...
%!      {1, {"x", "record14_scan", "Index", struct()}, "bad_option"}, {1, {"x", "record14_scan", "TimeStamps", [1 2]}, "bad_option"}, ...
%!      {1, {"x", "single_float_scan", "TickRate", NaN}, "bad_option"}}
%!   "imu_log_threads", "previous = imu_log_threads (n)", ...
%!     {{2, {}, "output_count"}, {1, {1, 2}, "input_count"}, {1, {-1}, "bad_option"}}
%!   "imu_log_plan", "plan = imu_log_plan (filename, reader, imuCount, 'PartBytes', bytes)", ...
%!     {{2, {"x", "record14_scan"}, "output_count"}, {1, {"x", "record14_scan", "Parts", 1}, "bad_option"}, ...
%!      {1, {"x", "record14_scan", "PartBytes", 0}, "bad_option"}}
%!   "imu_log_reader", "r = imu_log_reader (filename, reader, imuCount, Name, Value, ...)", ...
%!     {{1, {"x", "record14_scan", "Start", 0}, "bad_option"}, {1, {"x", "record14_scan", "Clock", 1}, "bad_option"}}
%!   "unwrap_time_stamps", "t = unwrap_time_stamps (ts)", ...
%!     {{1, {}, "input_count"}, {1, {1}, "time_stamps"}}
%! };

%!function text = flat (text)
%!  % Help wraps long messages over lines: compare with every run of white space as one space.
%!  text = regexprep (text, '\s+', ' ');
%!endfunction

%!test
%! for r = 1:rows (readers) + rows (companions)
%!   table = [readers; companions];
%!   [name, call_form, failing_calls] = table{r, :};
%!   text = flat (evalc (["help " name]));
%!   assert (! isempty (strfind (text, call_form)), "%s: help lacks its call form", name);
%!   for c = 1:numel (failing_calls)
%!     [nout, args, what] = failing_calls{c}{:};
%!     [message, id] = error_of (name, nout, args{:});
%!     assert (strcmp (id, ["imu_log_readers:" what]), "%s, call %d: identifier '%s'", name, c, id);
%!     assert (! isempty (strfind (text, id)), "%s: help lacks '%s'", name, id);
%!     prefix = [name ": "];
%!     assert (strncmp (message, prefix, numel (prefix)), "%s: unexpected error '%s'", name, message);
%!     message = message(numel (prefix) + 1:end);
%!     assert (! isempty (strfind (text, flat (message))), "%s: help lacks '%s'", name, message);
%!   end
%! end

%!test
%! % The errors a log can cause, by their identifiers.
%! for r = 1:rows (readers)
%!   text = evalc (["help " readers{r, 1}]);
%!   for id = {"imu_log_readers:cannot_read", "imu_log_readers:out_of_memory"}
%!     assert (! isempty (strfind (text, id{1})), "%s: help lacks %s", readers{r, 1}, id{1});
%!   end
%! end
%! for name = {"imu_log_info", "imu_log_guess", "imu_log_read", "imu_log_index", "imu_log_summary"}
%!   text = evalc (["help " name{1}]);
%!   for id = {"imu_log_readers:cannot_open", "imu_log_readers:cannot_read"}
%!     assert (! isempty (strfind (text, id{1})), "%s: help lacks %s", name{1}, id{1});
%!   end
%! end
%! assert (! isempty (strfind (evalc ("help imu_log_reader"), "imu_log_readers:no_more_data")));

%!test
%! % Every field of the structs the companions return is in their help: the index's and the
%! % stamps' fields come from the core's tables, and a field added there must be documented.
%! path = write_log ([make_frame(1:59, 62) make_frame(2:60, 62)]);
%! unwind_protect
%!   outputs = {"imu_log_index", imu_log_index(path, "record14_scan")
%!              "imu_log_info", imu_log_info(path, "single_float_scan")
%!              "imu_log_summary", imu_log_summary(path, "single_float_scan")};
%!   for k = 1:rows (outputs)
%!     [name, value] = outputs{k, :};
%!     text = evalc (["help " name]);
%!     for field = fieldnames (value)'
%!       assert (! isempty (regexp (text, ["\\<" field{1} "\\>"], "once")), ...
%!               "%s: help lacks the field %s", name, field{1});
%!     end
%!   end
%! unwind_protect_cleanup
%!   delete (path);
%! end_unwind_protect

%!test
%! % The warnings of imu_log_threads, by their identifiers.
%! text = evalc ("help imu_log_threads");
%! for id = {"imu_log_readers:threads_clamped", "imu_log_readers:threads_refused"}
%!   assert (! isempty (strfind (text, id{1})), "imu_log_threads: help lacks %s", id{1});
%! end

%!test
%! % A help file copied alone into a folder ahead of the MEX files stands for a reader (or a
%! % companion) not built.
%! readers = [readers; companions(1:3, :)];
%! folder = tempname ();
%! mkdir (folder);
%! unwind_protect
%!   for r = 1:rows (readers)
%!     name = readers{r, 1};
%!     copyfile (file_in_loadpath ([name ".m"]), folder);
%!   end
%!   addpath (folder);
%!   for r = 1:rows (readers)
%!     name = readers{r, 1};
%!     try
%!       feval (name, "x");
%!       error ("%s: no error without its MEX file", name);
%!     catch err
%!       assert (err.identifier, "imu_log_readers:not_built");
%!       assert (! isempty (strfind (err.message, "build_readers")), err.message);
%!       assert (! isempty (strfind (err.message, folder)), err.message);
%!     end
%!   end
%! unwind_protect_cleanup
%!   rmpath (folder);
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect
