% The host refusing the memory of one output of a call (run with the alloc_fault library
% preloaded, which fails the ALLOC_FAULT_NTH-th request of at least ALLOC_FAULT_MIN_BYTES bytes,
% counted from when the variables are set). A call's first large request is its own trial of
% the memory it needs, which passes; the host's requests for the outputs follow, one per output
% in output order. Whichever output is refused, the call raises an out-of-memory error: the
% host's own ("failed to allocate N bytes of memory") for an output the host makes, the reader's
% ("out of memory while reading", as a refused trial gives) for a large one the reader keeps in
% memory of its own until Octave takes it over; it holds no descriptor afterwards, assigns none
% of the caller's variables, and the next call works.

%!test
%! assert (! isempty (strfind (getenv ("LD_PRELOAD"), "alloc_fault")),
%!         "run this file with the alloc_fault library preloaded");
%! % Above every small request Octave makes along the way (and the scan's buffer of 1 MiB),
%! % below every output of the logs here.
%! MIN_BYTES = 2 * 2^20;
%! readers = reader_table ();
%! problems = {};
%! unwind_protect
%!   for r = readers
%!     small = write_log (r.frame);
%!     expected_small = call_reader (r.name, r.nout, small, r.count{:});
%!     % Enough frames that even the smallest output is well over MIN_BYTES.
%!     per_frame = cellfun (@sizeof, expected_small);
%!     frames = 2 * ceil (MIN_BYTES / min (per_frame));
%!     path = write_log (repmat (r.frame, 1, frames));
%!     for s = 1:r.nout
%!       out = repmat ({"kept"}, 1, r.nout);
%!       message = identifier = "";
%!       files = open_files ();
%!       setenv ("ALLOC_FAULT_MIN_BYTES", num2str (MIN_BYTES));
%!       setenv ("ALLOC_FAULT_NTH", num2str (1 + s));
%!       try
%!         [out{:}] = feval (r.name, path, r.count{:});
%!       catch err
%!         message = err.message;
%!         identifier = err.identifier;
%!       end
%!       unsetenv ("ALLOC_FAULT_NTH");
%!       left_open = open_files () - files;
%!       kept = isequal (out, repmat ({"kept"}, 1, r.nout));
%!       [after, printed] = call_reader (r.name, r.nout, small, r.count{:});
%!       where = sprintf ("%s, output %d refused", r.name, s);
%!       host_error = strcmp (identifier, "Octave:bad-alloc") || ...
%!                    ! isempty (regexpi (message, "failed to allocate", "once"));
%!       reader_error = strcmp (identifier, "imu_log_readers:out_of_memory") && ...
%!                      ! isempty (strfind (message, "out of memory while reading"));
%!       if (! host_error && ! reader_error)
%!         problems{end+1} = sprintf ("%s: raised '%s'", where, message);
%!       end
%!       if (left_open != 0)
%!         problems{end+1} = sprintf ("%s: %d descriptor(s) left open", where, left_open);
%!       end
%!       if (! kept)
%!         problems{end+1} = sprintf ("%s: the caller's variables were assigned", where);
%!       end
%!       if (! isequal (after, expected_small) || ! strcmp (printed, ""))
%!         problems{end+1} = sprintf ("%s: the next call read a small log wrong", where);
%!       end
%!     end
%!     delete (path);
%!     delete (small);
%!   end
%! unwind_protect_cleanup
%!   unsetenv ("ALLOC_FAULT_NTH");
%!   unsetenv ("ALLOC_FAULT_MIN_BYTES");
%! end_unwind_protect
%! assert (isempty (problems), "\n  %s", strjoin (problems, "\n  "));

%!test
%! % Refused over and over, a companion keeps nothing: whichever large request of the call the
%! % host refuses (the scanner's buffer, the list of rejected runs as it grows, the trial, an
%! % output, the copy of an output on return), the process does not grow from one refused call
%! % to the next. The log has 50,000 runs of rejected candidates, a list of 1.2 MB.
%! MIN_BYTES = 256 * 1024;
%! frame = make_frame (1:19, 22);
%! path = write_log (repmat ([uint8(170) frame], 1, 50000));
%! calls = {
%!   "imu_log_info",  {path, "array_inertial_scan", 1}
%!   "imu_log_read",  {path, "array_inertial_scan", 1}
%!   "imu_log_guess", {path}
%!   "imu_log_index", {path, "array_inertial_scan", 1}
%!   "imu_log_summary", {path, "array_inertial_scan", 1}
%!   "imu_log_read",  {path, "array_inertial_scan", 1, "Frames", [10 40000]}
%!   "imu_log_plan",  {path, "array_inertial_scan", 1, "PartBytes", 100000}
%! };
%! REPEATS = 12;
%! problems = {};
%! unwind_protect
%!   for c = 1:rows (calls)
%!     [name, args] = calls{c, :};
%!     for nth = 1:8
%!       refused = 0;
%!       for k = 0:REPEATS
%!         if (k == 1)
%!           before = process_kib ("VmRSS");
%!         end
%!         setenv ("ALLOC_FAULT_MIN_BYTES", num2str (MIN_BYTES));
%!         setenv ("ALLOC_FAULT_NTH", num2str (nth));
%!         try
%!           out = feval (name, args{:});
%!         catch
%!           refused += 1;
%!         end
%!         unsetenv ("ALLOC_FAULT_NTH");
%!         clear out;
%!       end
%!       grown = process_kib ("VmRSS") - before;
%!       % A leak of the run list alone would be 12 x 1.2 MB.
%!       if (refused > 0 && grown > 4096)
%!         problems{end+1} = sprintf ("%s, request %d refused: %d KiB more after %d calls", ...
%!                                    name, nth, grown, REPEATS);
%!       end
%!     end
%!   end
%! unwind_protect_cleanup
%!   unsetenv ("ALLOC_FAULT_NTH");
%!   unsetenv ("ALLOC_FAULT_MIN_BYTES");
%!   delete (path);
%! end_unwind_protect
%! assert (isempty (problems), "\n  %s", strjoin (problems, "\n  "));

%!test
%! % A large output cut down to the frames found is copied into memory of its size before Octave
%! % takes it over; refused there, after the scan has written every output, the call raises the
%! % reader's out-of-memory error, assigns nothing, and keeps none of the memory it wrote.
%! MIN_BYTES = 2 * 2^20;
%! frame = make_frame (1:19, 22);
%! % 400,000 frames of one IMU: inertial 4.8 MB and raw 6.4 MB, both copied when cut down by the
%! % junk after them; the 1.6 MB of stamps stay below MIN_BYTES.
%! path = write_log ([repmat(frame, 1, 400000), zeros(1, 2^20, "uint8")]);
%! % The junk's frame-length stretches are rejected candidates: keep their marks off the log.
%! evalc ("[a, t, r] = array_inertial_scan (path, uint8 (1));");
%! problems = {};
%! unwind_protect
%!   % The trial, inertial and raw come first; the copies of inertial and raw follow the scan.
%!   for nth = 4:5
%!     for k = 0:12
%!       if (k == 1)
%!         before = process_kib ("VmRSS");
%!       end
%!       out = {"kept", "kept", "kept"};
%!       identifier = "";
%!       setenv ("ALLOC_FAULT_MIN_BYTES", num2str (MIN_BYTES));
%!       setenv ("ALLOC_FAULT_NTH", num2str (nth));
%!       try
%!         evalc ("[out{:}] = array_inertial_scan (path, uint8 (1));");
%!       catch err
%!         identifier = err.identifier;
%!       end
%!       unsetenv ("ALLOC_FAULT_NTH");
%!       if (! strcmp (identifier, "imu_log_readers:out_of_memory")
%!           || ! isequal (out, {"kept", "kept", "kept"}))
%!         problems{end+1} = sprintf ("request %d refused: raised '%s'", nth, identifier);
%!       end
%!       clear out;
%!     end
%!     grown = process_kib ("VmRSS") - before;
%!     if (grown > 16384)
%!       problems{end+1} = sprintf ("request %d refused: %d KiB more after 12 calls", nth, grown);
%!     end
%!   end
%!   evalc ("[a2, t2, r2] = array_inertial_scan (path, uint8 (1));");
%!   if (! (same_bits (a2, a) && same_bits (t2, t) && same_bits (r2, r)) || columns (a) != 400000)
%!     problems{end+1} = "the next call read the log wrong";
%!   end
%! unwind_protect_cleanup
%!   unsetenv ("ALLOC_FAULT_NTH");
%!   unsetenv ("ALLOC_FAULT_MIN_BYTES");
%!   delete (path);
%! end_unwind_protect
%! assert (isempty (problems), "\n  %s", strjoin (problems, "\n  "));
