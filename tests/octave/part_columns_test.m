% imu_log_part_columns, the MATLAB datastore's table as a struct of columns: for every reader
% and option set, on parts of damaged logs whose stamps wrap, full and empty, every field holds
% one row per frame of the output's class, the raw records one frame's bytes a row (checked
% against the log's own bytes at each frame's offset), and an empty part the widths of a full
% one.

%!shared cases, option_sets
%! % reader, its count argument, the values output and its width a frame, the raw record's
%! % bytes a frame ([] without one), and whether the frames have stamps
%! cases = {
%!   "array_inertial_scan", {3}, "inertial",     18, 40, true
%!   "array_thermal_scan",  {3}, "temperatures",  3, 10, true
%!   "array_thermal_scan",  {0}, "temperatures",  0,  4, true
%!   "single_float_scan",   {},  "inertial",      6, 28, true
%!   "record14_scan",       {},  "records",      14, [], false
%! };
%! option_sets = {{}, {"Raw", false}, {"Headers", true, "Offsets", true}, ...
%!                {"Raw", false, "Headers", true, "Offsets", true, "TickRate", 1000}};

%!function [path, bytes] = log_for (name, count)
%!  % A damaged log of about 300 frames whose stamps wrap, for the reader and count.
%!  empty = write_log (uint8 ([]));
%!  L = imu_log_info (empty, name, count{:}).frame_length;
%!  delete (empty);
%!  bytes = stamped_log (L, 300, L);
%!  path = write_log (bytes);
%!endfunction

%!function names = expected_names (c, options)
%!  % The table's variables for case C read with OPTIONS, in the part's order.
%!  [name, ~, values, ~, raw_width, stamps] = c{:};
%!  names = {values};
%!  if (stamps)
%!    names{end+1} = "time_stamps";
%!  end
%!  if (! isempty (raw_width) && ! any (strcmp (options, "Raw")))
%!    names{end+1} = "raw";
%!  end
%!  if (any (strcmp (options, "Headers")))
%!    names(end+1:end+2) = {"headers", "offsets"};
%!  end
%!  if (stamps)
%!    names{end+1} = "unwrapped_time_stamps";
%!    if (any (strcmp (options, "TickRate")))
%!      names{end+1} = "seconds";
%!    end
%!  end
%!endfunction

%!test
%! % A part from the middle of the log and the empty part at its end, on the log's clock.
%! for i = 1:rows (cases)
%!   c = cases(i, :);
%!   [name, count, values, width, raw_width] = c{1:5};
%!   [path, bytes] = log_for (name, count);
%!   unwind_protect
%!     first = imu_log_read (path, name, count{:}, "MaxFrames", 70);
%!     rest = imu_log_read (path, name, count{:}, "Start", first.next, "Clock", first.next_clock);
%!     for o = 1:numel (option_sets)
%!       options = option_sets{o};
%!       what = sprintf ("%s %d, options %d", name, i, o);
%!       part = imu_log_read (path, name, count{:}, "Start", first.next, ...
%!                            "Clock", first.next_clock, "MaxFrames", 100, options{:});
%!       empty = imu_log_read (path, name, count{:}, "Start", rest.next, ...
%!                             "Clock", rest.next_clock, options{:});
%!       K = size (part.(values), 2);
%!       assert (isequal (K, 100), "%s", what);
%!       full = imu_log_part_columns (part, name, count{:});
%!       none = imu_log_part_columns (empty, name, count{:});
%!       assert (isequal (fieldnames (full)', expected_names (c, options)), "%s", what);
%!       assert (isequal (fieldnames (none)', fieldnames (full)'), "%s", what);
%!       for f = fieldnames (full)'
%!         field = f{1};
%!         assert (isequal (class (full.(field)), class (part.(field))), "%s", [what " " field]);
%!         assert (isequal (class (none.(field)), class (part.(field))), "%s", [what " " field]);
%!         assert (isequal (rows (full.(field)), K), "%s", [what " " field]);
%!         assert (isequal (size (none.(field)), [0, columns(full.(field))]), "%s", ...
%!                 [what " " field]);
%!       end
%!       assert (isequal (columns (full.(values)), width), "%s", what);
%!       assert (same_bits (full.(values), part.(values).'), what);
%!       if (isfield (full, "time_stamps"))
%!         assert (same_bits (full.time_stamps, part.time_stamps(:)), what);
%!         assert (same_bits (full.unwrapped_time_stamps, part.unwrapped_time_stamps(:)), what);
%!       end
%!       if (isfield (full, "raw"))
%!         assert (isequal (columns (full.raw), raw_width), "%s", what);
%!         % Row k is frame k's bytes 4 on, where the log holds them.
%!         at = imu_log_read (path, name, count{:}, "Start", first.next, ...
%!                            "Clock", first.next_clock, "MaxFrames", 100, "Offsets", true).offsets;
%!         for k = [1, 2, 57, K]
%!           assert (isequal (full.raw(k, :), bytes(at(k) + 5:at(k) + 4 + raw_width)), "%s", ...
%!                   [what " raw"]);
%!         end
%!       end
%!       if (isfield (full, "offsets"))
%!         assert (isequal (full.offsets, part.offsets(:)), "%s", what);
%!         assert (same_bits (full.headers, part.headers.'), what);
%!       end
%!       if (isfield (full, "seconds"))
%!         assert (isequal (full.seconds, part.seconds(:)), "%s", what);
%!       end
%!     end
%!   unwind_protect_cleanup
%!     delete (path);
%!   end_unwind_protect
%! end

%!test
%! % The stamps unwrapped on the log's clock wrap in this part: the columns keep them as they are.
%! [path, bytes] = log_for ("array_thermal_scan", {2});
%! unwind_protect
%!   whole = imu_log_read (path, "array_thermal_scan", 2);
%!   c = imu_log_part_columns (whole, "array_thermal_scan", 2);
%!   assert (any (diff (double (whole.time_stamps)) < -2^31));  % the raw stamps wrap
%!   assert (c.unwrapped_time_stamps, int64 (unwrap_time_stamps (whole.time_stamps))(:));
%! unwind_protect_cleanup
%!   delete (path);
%! end_unwind_protect

%!test
%! % Raw records of another IMU count, and a part that does not know its clock, whose stamps
%! % columns are left out (they are 1 x 0 there).
%! [path, bytes] = log_for ("array_thermal_scan", {3});
%! unwind_protect
%!   part = imu_log_read (path, "array_thermal_scan", 3, "MaxFrames", 10);
%!   fail ("imu_log_part_columns (part, 'array_thermal_scan', 2)", ...
%!         "imu_log_part_columns: the raw records hold 100 bytes, not 10 frames of 8");
%!   bare = imu_log_read (path, "array_thermal_scan", 3, "Start", part.next, "MaxFrames", 10);
%!   assert (isnan (bare.first_frame));
%!   assert (fieldnames (imu_log_part_columns (bare, "array_thermal_scan", 3))', ...
%!           {"temperatures", "time_stamps", "raw"});
%! unwind_protect_cleanup
%!   delete (path);
%! end_unwind_protect
