% imu_log_summary equals the statistics of the whole read (integer channels exactly, floats to
% 1e-12), over the log and over ranges; imu_log_info tells the stamps' time; a wrong IMU count
% warns, a right one does not; parts sized by 'MaxBytes' join exactly and keep to the bytes.

%!shared readers
%! readers = reader_table ();

%!function check_summary (s, values, stamps, where)
%!  d = double (values);
%!  K = columns (d);
%!  assert (isequal (s.frames, K), where);
%!  assert (isequal (s.count, repmat (K, rows (d), 1)), where);
%!  if (K == 0)
%!    return;
%!  end
%!  assert (isequal (s.minimum, min (d, [], 2)), where);
%!  assert (isequal (s.maximum, max (d, [], 2)), where);
%!  if (isinteger (values))
%!    % Sums of these values and squares are exact in double: the exact mean and variance,
%!    % each rounded once, are one division away.
%!    total = sum (d, 2);
%!    squares = sum (d .^ 2, 2);
%!    assert (isequal (s.mean, total / K), where);
%!    if (K > 1)
%!      numerator = K * squares - total .^ 2;
%!      exact = numerator < 2^53;
%!      assert (isequal (s.variance(exact), numerator(exact) / (K * (K - 1))), where);
%!    else
%!      assert (isequal (s.variance, zeros (rows (d), 1)), where);
%!    end
%!    assert (s.variance, var (d, 0, 2), -1e-12);
%!  else
%!    assert (s.mean, mean (d, 2), -1e-12);
%!    assert (s.variance, var (d, 0, 2), -1e-10);
%!  end
%!  if (! isempty (stamps))
%!    t = unwrap_time_stamps (stamps);
%!    steps = diff (t);
%!    assert (isequal ([s.first_time_stamp, s.last_time_stamp, s.duration], [t(1), t(end), t(end) - t(1)]), where);
%!    assert (isequal (s.wraps, floor (t(end) / 2^32) - floor (t(1) / 2^32)), where);
%!    if (K > 1)
%!      assert (isequal (s.median_step, median (steps)), where);
%!      assert (isequal (s.gaps, sum (steps > 1.5 * median (steps))), where);
%!      assert (isequal (s.gap_step, 1.5 * median (steps)), where);
%!      assert (isequal (s.gaps, sum (double (steps) > s.gap_step)), where);
%!    else
%!      assert (isempty (s.gap_step), where);
%!    end
%!  else
%!    assert (isempty (s.gap_step), where);
%!  end
%!endfunction

%!test
%! for r = readers
%!   L = numel (r.frame);
%!   path = write_log (stamped_log (L, 300, 5));
%!   [outputs, printed] = call_reader (r.name, r.nout, path, r.count{:});
%!   stamps = [];
%!   if (r.nout > 1)
%!     stamps = outputs{2};
%!   end
%!   s = imu_log_summary (path, r.name, r.count{:});
%!   check_summary (s, outputs{1}, stamps, [r.name " whole"]);
%!   assert (s.marks, numel (printed));
%!   idx = imu_log_index (path, r.name, r.count{:}, "BlockFrames", 16);
%!   for range = {[1 1], [40 250], [17 Inf]}
%!     cols = range{1}(1):min (range{1}(2), columns (outputs{1}));
%!     where = sprintf ("%s frames [%d %d]", r.name, range{1});
%!     for index = {{}, {"Index", idx}}
%!       s = imu_log_summary (path, r.name, r.count{:}, "Frames", range{1}, index{1}{:});
%!       check_summary (s, outputs{1}(:, cols), stamps(cols(cols <= numel (stamps))), where);
%!     end
%!   end
%!   if (! isempty (stamps))
%!     t = unwrap_time_stamps (stamps);
%!     sel = t >= t(30) & t <= t(200);
%!     s = imu_log_summary (path, r.name, r.count{:}, "TimeStamps", [t(30) t(200)], "Index", idx);
%!     d = double (outputs{1}(:, sel));
%!     assert (s.frames, sum (sel));
%!     assert (s.minimum, min (d, [], 2));
%!     assert (s.mean, mean (d, 2), -1e-12);
%!   end
%!   delete (path);
%! end

%!test
%! % imu_log_info's time: a wrap, steps back and gaps, as the whole read's stamps give them.
%! path = write_log (stamped_log (22, 400, 7));
%! [~, ts, ~] = array_inertial_scan (path, uint8 (1));
%! t = unwrap_time_stamps (ts);
%! info = imu_log_info (path, "array_inertial_scan", 1);
%! assert ([info.first_unwrapped, info.last_unwrapped, info.duration], [t(1), t(end), t(end) - t(1)]);
%! assert (info.wraps, 1);
%! assert (info.median_step, median (diff (t)));
%! assert (info.gaps, sum (diff (t) > 1.5 * median (diff (t))));
%! assert (info.fraction, info.frames * 22 / info.bytes);
%! assert (info.fraction > 0.7 && info.fraction <= 1);
%! info = imu_log_info (path, "record14_scan");
%! assert (isempty (info.wraps) && isempty (info.median_step));
%! delete (path);

%!test
%! % A wrong IMU count warns once, naming the share and the right layout; a right one is quiet.
%! path = write_log (stamped_log (12 * 64 + 10, 60, 2));
%! for call = {{"imu_log_info"}, {"imu_log_summary"}, {"imu_log_index"}}
%!   for n = [63 65]
%!     lastwarn ("");
%!     feval (call{1}{1}, path, "array_inertial_scan", n);
%!     [message, id] = lastwarn ();
%!     assert (id, "imu_log_readers:implausible_layout");
%!     assert (! isempty (strfind (message, sprintf ("a %d-IMU array_inertial_scan layout", n))), message);
%!     assert (! isempty (strfind (message, "a 64-IMU array_inertial_scan layout covers")), message);
%!   end
%!   lastwarn ("");
%!   feval (call{1}{1}, path, "array_inertial_scan", 64);
%!   [~, id] = lastwarn ();
%!   assert (id, "");
%! end
%! % The plain reader warns as well, after its marks; its outputs and marks are those of any
%! % other read (imu_log_read's and imu_log_info's).
%! for n = [63 64 65]
%!   lastwarn ("");
%!   [outputs, printed] = call_reader ("array_inertial_scan", 3, path, uint8 (n));
%!   [message, id] = lastwarn ();
%!   warning ("off", "imu_log_readers:implausible_layout", "local");
%!   part = imu_log_read (path, "array_inertial_scan", n);
%!   info = imu_log_info (path, "array_inertial_scan", n);
%!   warning ("on", "imu_log_readers:implausible_layout", "local");
%!   assert (isequal (outputs, {part.inertial, part.time_stamps, part.raw}), "%d IMUs", n);
%!   marks = regexp (printed, '^\**', "match", "once");
%!   assert (numel (marks), info.marks);
%!   if (n == 64)
%!     assert (id, "");
%!     assert (printed, marks);
%!   else
%!     assert (id, "imu_log_readers:implausible_layout");
%!     assert (strncmp (message, "array_inertial_scan: only ", 26), message);
%!     assert (! isempty (strfind (message, "a 64-IMU array_inertial_scan layout covers")), message);
%!     assert (! isempty (strfind (printed, message)), printed);
%!   end
%! end
%! % As an error, when the caller asks for that.
%! warning ("error", "imu_log_readers:implausible_layout");
%! [~, id] = error_of ("imu_log_info", 1, path, "array_inertial_scan", 63);
%! warning ("on", "imu_log_readers:implausible_layout");
%! assert (id, "imu_log_readers:implausible_layout");
%! delete (path);

%!test
%! % Parts sized by bytes join to the whole read and never exceed the bytes asked, but for a
%! % single frame larger than them.
%! for r = readers
%!   L = numel (r.frame);
%!   path = write_log (stamped_log (L, 120, 9));
%!   [outputs, ~] = call_reader (r.name, r.nout, path, r.count{:});
%!   for max_bytes = [1 100 1000 4096]
%!     start = 0;
%!     joined = {};
%!     do
%!       part = imu_log_read (path, r.name, r.count{:}, "Start", start, "MaxBytes", max_bytes, "Offsets", true);
%!       % The outputs MaxBytes bounds: the reader's, headers and offsets (not where to go on,
%!       % nor the clock's fields).
%!       fields = struct2cell (rmfield (part, {"next", "marks", "done", "first_frame", ...
%!                                             "unwrapped_time_stamps", "next_clock"}));
%!       bytes = sum (cellfun (@(x) numel (x) * (isa (x, "double") * 8 + (isa (x, "int16")) * 2 + ...
%!                     (isa (x, "uint32") || isa (x, "int32") || isa (x, "single")) * 4 + isa (x, "uint8")), fields));
%!       frames = columns (part.offsets);
%!       assert (bytes <= max_bytes || frames <= 1, "%s: %d bytes in a part of %d", r.name, bytes, max_bytes);
%!       joined{end+1} = part.(fieldnames (part){1});
%!       start = part.next;
%!     until (part.done)
%!     assert (isequal ([joined{:}], outputs{1}), r.name);
%!   end
%!   reader = imu_log_reader (path, r.name, r.count{:}, "MaxBytes", 500);
%!   parts = {};
%!   while (hasdata (reader))
%!     part = read (reader);
%!     parts{end+1} = part.(fieldnames (part){1});
%!   end
%!   assert (isequal ([parts{:}], outputs{1}), r.name);
%!   delete (path);
%! end
