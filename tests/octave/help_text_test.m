% The help beside each MEX file: `help <reader>` shows the call form and the exact text of every
% argument error the reader raises, and without its MEX file the name says how to build it.

%!shared readers
%! % reader, its call form, and calls that fail its argument tests in order: {outputs, {inputs}}
%! readers = {
%!   "array_inertial_scan", "[inertial, time_stamps, raw] = array_inertial_scan (filename, imuCount)", ...
%!     {{1, {"x", uint8(1)}}, {3, {"x"}}, {3, {1, uint8(1)}}, {3, {"x", 1}}}
%!   "array_thermal_scan", "[temperatures, time_stamps, raw] = array_thermal_scan (filename, imuCount)", ...
%!     {{2, {"x", uint8(1)}}, {3, {}}, {3, {{}, uint8(1)}}, {3, {"x", uint8([1 2])}}}
%!   "single_float_scan", "[inertial, time_stamps, raw] = single_float_scan (filename)", ...
%!     {{0, {"x"}}, {3, {"x", "y"}}, {3, {7}}}
%!   "record14_scan", "records = record14_scan (filename)", ...
%!     {{2, {"x"}}, {1, {}}, {1, {7}}}
%! };

%!test
%! for r = 1:rows (readers)
%!   [name, call_form, failing_calls] = readers{r, :};
%!   text = evalc (["help " name]);
%!   assert (! isempty (strfind (text, call_form)), "%s: help lacks its call form", name);
%!   for c = 1:numel (failing_calls)
%!     [nout, args] = failing_calls{c}{:};
%!     message = reader_error (name, nout, args{:});
%!     prefix = [name ": "];
%!     assert (strncmp (message, prefix, numel (prefix)), "%s: unexpected error '%s'", name, message);
%!     message = message(numel (prefix) + 1:end);
%!     assert (! isempty (strfind (text, message)), "%s: help lacks '%s'", name, message);
%!   end
%! end

%!test
%! % A help file copied alone into a folder ahead of the MEX files stands for a reader not built.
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
