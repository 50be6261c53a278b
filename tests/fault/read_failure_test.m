% A read that fails in the middle of a log (run with the read_fault library preloaded, which
% fails reads of the file named by READ_FAULT_FILE after READ_FAULT_AFTER bytes): the call
% raises "<reader>: cannot read NAME: Input/output error", holds no descriptor afterwards, and
% the next call reads the same log whole.

%!test
%! assert (! isempty (strfind (getenv ("LD_PRELOAD"), "read_fault")),
%!         "run this file with the read_fault library preloaded");
%! MIB = 2^20;
%! readers = reader_table ();
%! unwind_protect
%!   for r = readers
%!     % A little over 3 MiB of clean frames, so that the readers' reads of 1 MiB meet the
%!     % fault at the first read, inside a later one, and at the last.
%!     frames = ceil (3 * MIB / numel (r.frame)) + 1;
%!     path = write_log (repmat (r.frame, 1, frames));
%!     bytes = frames * numel (r.frame);
%!     setenv ("READ_FAULT_FILE", path);
%!     for after = [0, 1000, MIB + 7, 2 * MIB, bytes - 1]
%!       setenv ("READ_FAULT_AFTER", num2str (after));
%!       files = open_files ();
%!       message = reader_error (r.name, r.nout, path, r.count{:});
%!       expected = sprintf ("%s: cannot read %s: Input/output error", r.name, path);
%!       assert (strcmp (message, expected), "%s, fault after %d bytes: got '%s'",
%!               r.name, after, message);
%!       assert (open_files (), files);
%!     end
%!     % A fault past the end is never met; then the fault is gone altogether.
%!     for after = {num2str(bytes), ""}
%!       setenv ("READ_FAULT_AFTER", after{1});
%!       if (isempty (after{1}))
%!         setenv ("READ_FAULT_FILE", "");
%!       end
%!       [out, printed] = call_reader (r.name, r.nout, path, r.count{:});
%!       assert (columns (out{1}) == frames, r.name);
%!       assert (printed, "");
%!     end
%!     delete (path);
%!   end
%! unwind_protect_cleanup
%!   unsetenv ("READ_FAULT_FILE");
%!   unsetenv ("READ_FAULT_AFTER");
%! end_unwind_protect

%!test
%! % A status query on the path that fails once the log is open: the open file is measured
%! % instead, and every frame is read.
%! readers = reader_table ();
%! unwind_protect
%!   for r = readers
%!     path = write_log ([r.frame 1 2 3 r.frame r.frame]);
%!     setenv ("STAT_FAULT_FILE", path);
%!     [out, printed] = call_reader (r.name, r.nout, path, r.count{:});
%!     assert (columns (out{1}) == 3, r.name);
%!     assert (printed, "*");
%!     unsetenv ("STAT_FAULT_FILE");
%!     assert (isequal (call_reader (r.name, r.nout, path, r.count{:}), out), r.name);
%!     delete (path);
%!   end
%! unwind_protect_cleanup
%!   unsetenv ("STAT_FAULT_FILE");
%! end_unwind_protect
