% A log too large for memory: a sparse file of 4 TB, whose outputs for 255 IMUs would take
% about as much. Run with the address space limited (ulimit -v), or under a sanitizer that
% refuses such allocations, so that the allocation fails on any machine. The call raises
% "<reader>: out of memory while reading NAME: its outputs need N bytes; ...", holds no
% descriptor afterwards, never touches that memory, and the next call works. The message names
% only the ways out the function called has: a plain reader, which takes no options, the part
% readers; imu_log_read a part reader or 'MaxBytes', and 'Raw', false while it keeps raw records;
% a range a shorter range, never 'MaxBytes'.

%!shared PARTS, NO_RAW, SHORTER
%! PARTS = ["need \\d+ bytes; read it in parts with imu_log_reader " ...
%!          "\\(or imu_log_read with 'MaxBytes'\\)"];
%! NO_RAW = ", or leave the raw records out with 'Raw', false";
%! SHORTER = "need \\d+ bytes; read a shorter range \\('Frames' or 'TimeStamps'\\)";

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
%!     assert (! isempty (regexp (message, [PARTS "$"], "once")), message);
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

%!test
%! % imu_log_read's parts and ranges: 'Raw', false is offered only while raw records are kept.
%! readers = reader_table ();
%! huge = [tempname() ".bin"];
%! empty = write_log (uint8 ([]));
%! huge_size = 4000000000000;
%! assert (system (sprintf ("truncate -s %d '%s'", huge_size, huge)), 0);
%! unwind_protect
%!   for r = readers
%!     count = {};
%!     if (! isempty (r.count))
%!       count = {255};
%!     end
%!     raw = repmat (NO_RAW, 1, r.nout > 1);
%!     % An index of the whole huge log in one block, made by hand: building one would read 4 TB.
%!     info = imu_log_info (empty, r.name, count{:});
%!     L = info.frame_length;
%!     idx = struct ("reader", r.name, "imu_count", [count{:}], "frame_length", L, ...
%!                   "bytes", huge_size, "frames", floor (huge_size / L), "marks", 0, ...
%!                   "tail_bytes", mod (huge_size, L), "has_time_stamps", r.nout > 1, ...
%!                   "block_frames", floor (huge_size / L), "blocks", int64 ([0 0 0 0 0]));
%!     cases = {{}, [PARTS raw "$"]
%!              {"Raw", false}, [PARTS "$"]
%!              {"Offsets", true, "Headers", true}, [PARTS raw "$"]
%!              {"Frames", [1 Inf], "Index", idx}, [SHORTER raw "$"]
%!              {"Frames", [1 Inf], "Index", idx, "Raw", false}, [SHORTER "$"]};
%!     for c = 1:rows (cases)
%!       files = open_files ();
%!       [message, identifier] = error_of ("imu_log_read", 1, huge, r.name, count{:}, ...
%!                                         cases{c, 1}{:});
%!       where = sprintf ("%s case %d", r.name, c);
%!       assert (identifier, "imu_log_readers:out_of_memory", where);
%!       expected = ["imu_log_read: out of memory while reading " huge ": its outputs need "];
%!       assert (strncmp (message, expected, numel (expected)), "%s: got '%s'", where, message);
%!       assert (! isempty (regexp (message, cases{c, 2}, "once")), "%s: got '%s'", where, message);
%!       assert (open_files (), files, where);
%!     end
%!   end
%! unwind_protect_cleanup
%!   delete (huge);
%!   delete (empty);
%! end_unwind_protect
