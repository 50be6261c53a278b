% A log too large for memory: a sparse file of 4 TB, whose outputs for 255 IMUs would take
% about as much. Run with the address space limited (ulimit -v), or under a sanitizer that
% refuses such allocations, so that the allocation fails on any machine. The call raises
% "<reader>: out of memory while reading NAME: its outputs need N bytes; ...", holds no descriptor afterwards, never touches
% that memory, and the next call works.

%!test
%! readers = reader_table ();
%! huge = [tempname() ".bin"];
%! assert (system (sprintf ("truncate -s 4000000000000 '%s'", huge)), 0);
%! unwind_protect
%!   for r = readers
%!     count = {};
%!     if (! isempty (r.count))
%!       count = {uint8(255)};
%!     end
%!     small = write_log (r.frame);
%!     files = open_files ();
%!     peak = process_kib ("VmHWM");
%!     message = reader_error (r.name, r.nout, huge, count{:});
%!     % The message says what the call needed, and the ways out.
%!     expected = sprintf ("%s: out of memory while reading %s: its outputs need ", r.name, huge);
%!     assert (strncmp (message, expected, numel (expected)), "%s: got '%s'", r.name, message);
%!     assert (! isempty (regexp (message, "need \\d+ bytes; .*imu_log_reader.*'Raw', false", "once")), message);
%!     assert (open_files (), files);
%!     touched = process_kib ("VmHWM") - peak;
%!     assert (touched < 256 * 1024, "%s: peak resident memory grew by %d KiB", r.name, touched);
%!     [out, printed] = call_reader (r.name, r.nout, small, r.count{:});
%!     assert (columns (out{1}) == 1, r.name);
%!     delete (small);
%!   end
%! unwind_protect_cleanup
%!   delete (huge);
%! end_unwind_protect
