% Reads on threads: every reader, imu_log_read, imu_log_info, imu_log_index and imu_log_summary
% give on any number of threads what one thread gives, bit for bit (a float summary's means and
% variances to their last few units), on logs long enough to be cut into chunks, with damage
% across the cuts and on the log of two chains that never meet; imu_log_threads sets the count;
% the ranges of imu_log_plan read one by one are the whole read.

%!shared readers, logs
%! readers = reader_table ();
%! logs = {};
%! for r = readers
%!   logs{end+1} = write_log (big_log (numel (r.frame), 3.3 * 2^20, numel (logs) + 1));
%! end

%!function [outputs, printed] = read_on (threads, reader, nout, varargin)
%!  old = imu_log_threads (threads);
%!  [outputs, printed] = call_reader (reader, nout, varargin{:});
%!  imu_log_threads (old);
%!endfunction

%!test
%! % The setting: the count in use, the one before when set, and 0 back to the default.
%! default = imu_log_threads ();
%! assert (default >= 1 && default == fix (default));
%! assert (imu_log_threads (3), default);
%! assert (imu_log_threads (), 3);
%! assert (imu_log_threads (0), 3);
%! assert (imu_log_threads (), default);
%! assert (getenv ("IMU_LOG_THREADS"), "");

%!test
%! % A count above the limit, 4 threads per usable CPU and at least 64, is set as the limit with
%! % a warning; one made an error leaves the setting as it was.
%! default = imu_log_threads ();
%! limit = max (64, 4 * default);
%! lastwarn ("");
%! assert (imu_log_threads (limit), default);
%! assert (lastwarn (), "");
%! assert (imu_log_threads (limit + 1), limit);
%! [message, id] = lastwarn ();
%! assert (id, "imu_log_readers:threads_clamped");
%! assert (! isempty (strfind (message, sprintf ("%d threads: more than a read takes here (%d", ...
%!                                               limit + 1, limit))), message);
%! assert (imu_log_threads (), limit);
%! imu_log_threads (3);
%! state = warning ("error", "imu_log_readers:threads_clamped");
%! unwind_protect
%!   [~, id] = error_of ("imu_log_threads", 1, 1e6);
%!   assert (id, "imu_log_readers:threads_clamped");
%!   assert (imu_log_threads (), 3);
%! unwind_protect_cleanup
%!   warning (state);
%!   imu_log_threads (0);
%! end_unwind_protect

%!test
%! % IMU_LOG_THREADS set to what is no whole number: the default, with a warning once in each
%! % MEX file; one too large: the limit, with a warning.
%! default = imu_log_threads ();
%! path = write_log (repmat (make_frame (1:9, 12), 1, 5));
%! unwind_protect
%!   setenv ("IMU_LOG_THREADS", "four");
%!   lastwarn ("");
%!   info = imu_log_info (path, "array_thermal_scan", 1);
%!   [message, id] = lastwarn ();
%!   assert (id, "imu_log_readers:threads_refused");
%!   assert (message, ["imu_log_info: IMU_LOG_THREADS=four is not a whole number of threads; " ...
%!                     "reading on every usable CPU"]);
%!   assert (info.frames, 5);
%!   lastwarn ("");
%!   imu_log_info (path, "array_thermal_scan", 1);
%!   assert (lastwarn (), "");
%!   [t, s, r] = array_thermal_scan (path, uint8 (1));
%!   assert (columns (s), 5);
%!   assert (nthargout (2, @lastwarn), "imu_log_readers:threads_refused");
%!   assert (imu_log_threads (), default);
%!   setenv ("IMU_LOG_THREADS", "100000");
%!   lastwarn ("");
%!   assert (imu_log_threads (), max (64, 4 * default));
%!   assert (nthargout (2, @lastwarn), "imu_log_readers:threads_clamped");
%! unwind_protect_cleanup
%!   unsetenv ("IMU_LOG_THREADS");
%!   delete (path);
%! end_unwind_protect

%!test
%! for i = 1:numel (readers)
%!   r = readers(i);
%!   [one, printed] = read_on (1, r.name, r.nout, logs{i}, r.count{:});
%!   assert (numel (printed) > 5, "%s: the log should be damaged", r.name);
%!   for threads = [0 2 7]
%!     [many, printed_many] = read_on (threads, r.name, r.nout, logs{i}, r.count{:});
%!     assert (strcmp (printed_many, printed), "%s on %d threads: marks", r.name, threads);
%!     for s = 1:r.nout
%!       assert (same_bits (many{s}, one{s}), "%s on %d threads: output %d", r.name, threads, s);
%!     end
%!   end
%! end

%!test
%! % Parts, offsets and the survey on threads.
%! for i = 1:numel (readers)
%!   r = readers(i);
%!   for options = {{"Offsets", true}, {"MaxFrames", 60001, "Headers", true}, ...
%!                  {"Start", 0, "Stop", 2^21 + 5}}
%!     imu_log_threads (1);
%!     one = imu_log_read (logs{i}, r.name, r.count{:}, options{1}{:});
%!     info_one = imu_log_info (logs{i}, r.name, r.count{:});
%!     imu_log_threads (0);
%!     many = imu_log_read (logs{i}, r.name, r.count{:}, options{1}{:});
%!     info_many = imu_log_info (logs{i}, r.name, r.count{:});
%!     assert (isequal (fieldnames (many), fieldnames (one)));
%!     for f = fieldnames (one)'
%!       assert (same_bits (many.(f{1}), one.(f{1})), "%s: %s", r.name, f{1});
%!     end
%!     assert (isequal (info_many, info_one), r.name);
%!   end
%! end

%!function check_index_and_summary (path, name, count)
%!  imu_log_threads (1);
%!  idx_one = imu_log_index (path, name, count{:});
%!  small_one = imu_log_index (path, name, count{:}, "BlockFrames", 3);
%!  s_one = imu_log_summary (path, name, count{:});
%!  for threads = [0 3]
%!    imu_log_threads (threads);
%!    assert (isequal (imu_log_index (path, name, count{:}), idx_one), "%s on %d", name, threads);
%!    assert (isequal (imu_log_index (path, name, count{:}, "BlockFrames", 3), small_one), ...
%!            "%s on %d, blocks of 3", name, threads);
%!    s = imu_log_summary (path, name, count{:});
%!    assert (isequal (fieldnames (s), fieldnames (s_one)));
%!    for f = fieldnames (s_one)'
%!      if (strcmp (name, "single_float_scan") && any (strcmp (f{1}, {"mean", "variance"})))
%!        assert (s.(f{1}), s_one.(f{1}), -1e-12);
%!      else
%!        assert (same_bits (s.(f{1}), s_one.(f{1})), "%s on %d: %s", name, threads, f{1});
%!      end
%!    end
%!  end
%!  imu_log_threads (0);
%!endfunction

%!test
%! % The index and the summary, built on threads, are those of one thread.
%! for i = 1:numel (readers)
%!   check_index_and_summary (logs{i}, readers(i).name, readers(i).count);
%! end

%!test
%! % AA 00 55 02 x repeated: frames of 10 bytes (array_thermal_scan of no IMUs) pass at offsets
%! % 0 and 5 modulo 10, two chains that never meet; every chunk after the first starts on the
%! % wrong one, and the read must still be the chain from the start.
%! period = uint8 ([170 0 85 2 49]);
%! path = write_log (repmat (period, 1, 700000));
%! [one, printed] = read_on (1, "array_thermal_scan", 3, path, uint8 (0));
%! [many, printed_many] = read_on (0, "array_thermal_scan", 3, path, uint8 (0));
%! assert (isempty (printed) && isempty (printed_many));
%! assert (numel (one{2}), 350000);
%! for s = 1:3
%!   assert (same_bits (many{s}, one{s}));
%! end
%! imu_log_threads (0);
%! plan = imu_log_plan (path, "array_thermal_scan", 0, "PartBytes", 2^19 + 3);
%! assert (all (mod ([plan.start], 10) == 0));
%! assert (sum ([plan.frames]), 350000);
%! check_index_and_summary (path, "array_thermal_scan", {uint8(0)});
%! delete (path);

%!test
%! % A plan's ranges, read one by one in any order, are the whole read.
%! for i = 1:numel (readers)
%!   r = readers(i);
%!   whole = imu_log_read (logs{i}, r.name, r.count{:});
%!   for part_bytes = [2^19 + 7, 2^20, 1e9]
%!     plan = imu_log_plan (logs{i}, r.name, r.count{:}, "PartBytes", part_bytes);
%!     assert (plan(1).start, 0);
%!     assert ([plan(2:end).start], [plan(1:end-1).stop]);
%!     assert (plan(end).stop, Inf);
%!     parts = cell (1, numel (plan));
%!     for p = numel (plan):-1:1
%!       parts{p} = imu_log_read (logs{i}, r.name, r.count{:}, ...
%!                                "Start", plan(p).start, "Stop", plan(p).stop);
%!       assert (parts{p}.done);
%!       assert (size (parts{p}.(fieldnames (whole){1}), 2), plan(p).frames);
%!       assert (parts{p}.marks, plan(p).marks);
%!     end
%!     parts = [parts{:}];
%!     assert (sum ([plan.marks]), whole.marks);
%!     names = fieldnames (whole);
%!     for s = 1:r.nout
%!       joined = [parts.(names{s})];
%!       assert (same_bits (joined, whole.(names{s})), "%s: %s", r.name, names{s});
%!     end
%!   end
%! end

%!test
%! % Outputs of 4 MiB and more are memory of the reader's own that the scan writes and Octave
%! % then takes over, copied first when the frames found are fewer than the log's size could
%! % hold: the same bits as parts small enough to be ordinary arrays, offsets included, for a
%! % whole read, a read of all but a few frames and a range through an index.
%! path = write_log (big_log (58, 13e6, 9));
%! unwind_protect
%!   [a, t, r] = array_inertial_scan (path, uint8 (4));
%!   assert (numel (a) * 2 > 4 * 2^20);
%!   [joined, marks] = read_in_parts (path, "array_inertial_scan", {uint8(4)}, 30000, ...
%!                                    "Offsets", true);
%!   assert (same_bits (joined.inertial, a) && same_bits (joined.time_stamps, t));
%!   assert (same_bits (joined.raw, r));
%!   info = imu_log_info (path, "array_inertial_scan", 4);
%!   assert (marks, info.marks);
%!   assert (marks > 5);
%!   K = columns (a);
%!   whole = imu_log_read (path, "array_inertial_scan", 4, "Offsets", true);
%!   most = imu_log_read (path, "array_inertial_scan", 4, "Offsets", true, "MaxFrames", K - 3);
%!   idx = imu_log_index (path, "array_inertial_scan", 4);
%!   range = imu_log_read (path, "array_inertial_scan", 4, "Offsets", true, ...
%!                         "Frames", [11 K - 7], "Index", idx);
%!   cases = {whole, 1:K; most, 1:K - 3; range, 11:K - 7};
%!   for c = 1:rows (cases)
%!     [part, picked] = cases{c, :};
%!     assert (same_bits (part.offsets, joined.offsets(picked)), "case %d: offsets", c);
%!     assert (same_bits (part.inertial, a(:, picked)), "case %d: values", c);
%!     assert (same_bits (part.raw, r(:, picked)), "case %d: raw", c);
%!   end
%! unwind_protect_cleanup
%!   delete (path);
%! end_unwind_protect

%!test
%! % A large log of no frames: room for millions of frames, none found; the outputs are empty
%! % arrays of the readers' shapes and classes.
%! path = write_log (zeros (1, 24e6, "uint8"));
%! unwind_protect
%!   [a, t, r] = array_inertial_scan (path, uint8 (4));
%!   assert (size (a), [24 0]);
%!   assert (size (t), [1 0]);
%!   assert (size (r), [52 0]);
%!   assert ({class(a), class(t), class(r)}, {"int16", "uint32", "uint8"});
%!   part = imu_log_read (path, "single_float_scan", "Offsets", true);
%!   assert (size (part.offsets), [1 0]);
%!   assert (class (part.offsets), "double");
%! unwind_protect_cleanup
%!   delete (path);
%! end_unwind_protect

%!test
%! % Ranges and range summaries through an index are read in groups of its blocks on threads:
%! % frame ranges and stamp ranges of half the log, and ones that start and end on block edges,
%! % give what one thread gives, bit for bit (a float summary's means and variances to their
%! % last few units).
%! for i = 1:numel (readers)
%!   r = readers(i);
%!   imu_log_threads (0);
%!   idx = imu_log_index (logs{i}, r.name, r.count{:}, "BlockFrames", 500);
%!   K = idx.frames;
%!   ranges = {{"Frames", [round(K / 4), round(3 * K / 4)]}, {"Frames", [501 Inf]}, ...
%!             {"Frames", [1001 500 * round(K / 1000)]}};
%!   if (r.nout > 1)
%!     whole = imu_log_read (logs{i}, r.name, r.count{:});
%!     t = unwrap_time_stamps (whole.time_stamps);
%!     bounds = sort ([t(round(K / 4)), t(round(3 * K / 4))]);
%!     ranges{end+1} = {"TimeStamps", bounds};
%!   end
%!   for k = 1:numel (ranges)
%!     where = sprintf ("%s range %d", r.name, k);
%!     imu_log_threads (1);
%!     one = imu_log_read (logs{i}, r.name, r.count{:}, ranges{k}{:}, "Index", idx);
%!     s_one = imu_log_summary (logs{i}, r.name, r.count{:}, ranges{k}{:}, "Index", idx);
%!     assert (one.marks > 0, "%s: damage in the range", where);
%!     for threads = [0 3]
%!       imu_log_threads (threads);
%!       many = imu_log_read (logs{i}, r.name, r.count{:}, ranges{k}{:}, "Index", idx);
%!       assert (isequal (fieldnames (many), fieldnames (one)));
%!       for f = fieldnames (one)'
%!         assert (same_bits (many.(f{1}), one.(f{1})), "%s on %d: %s", where, threads, f{1});
%!       end
%!       s = imu_log_summary (logs{i}, r.name, r.count{:}, ranges{k}{:}, "Index", idx);
%!       for f = fieldnames (s_one)'
%!         if (strcmp (r.name, "single_float_scan") && any (strcmp (f{1}, {"mean", "variance"})))
%!           assert (s.(f{1}), s_one.(f{1}), -1e-12);
%!         else
%!           assert (same_bits (s.(f{1}), s_one.(f{1})), "%s on %d: %s", where, threads, f{1});
%!         end
%!       end
%!     end
%!   end
%! end
%! imu_log_threads (0);

%!test
%! for i = 1:numel (logs)
%!   delete (logs{i});
%! end
