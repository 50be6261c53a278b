% imu_log_envelope against the whole read: each bin's bounds, frames, stamps, steps and damage
% worked out here from a whole read with offsets, for whole logs and ranges (with and without
% an index, on one thread and on several), damaged logs whose stamps wrap and step back, a spike
% of a few frames, more bins than frames, one bin and an empty log; and its options' checks.

%!shared readers
%! readers = reader_table ();

%!function e = expected_envelope (values, stamps, offsets, L, log_bytes, picked, bins, stamp_range, first_after)
%!  % The envelope of the whole read's frames PICKED (numbers from 1, in order), frame by frame.
%!  C = rows (values);
%!  n = numel (picked);
%!  K = columns (values);
%!  e.first_frame = zeros (1, bins);
%!  e.minimum = NaN (C, bins);
%!  e.maximum = NaN (C, bins);
%!  e.count = zeros (1, bins);
%!  e.first_unwrapped = zeros (1, bins, "int64");
%!  e.last_unwrapped = zeros (1, bins, "int64");
%!  e.largest_step = zeros (1, bins, "int64");
%!  e.rejected_bytes = zeros (1, bins);
%!  for j = 1:bins
%!    at = floor ((j - 1) * n / bins) + 1 : floor (j * n / bins);
%!    rows_in = picked(at);
%!    e.count(j) = numel (rows_in);
%!    if (isempty (rows_in))
%!      continue;
%!    end
%!    e.first_frame(j) = rows_in(1);
%!    d = double (values(:, rows_in));
%!    e.minimum(:, j) = min (d, [], 2);
%!    e.maximum(:, j) = max (d, [], 2);
%!    if (! isempty (stamps))
%!      e.first_unwrapped(j) = stamps(rows_in(1));
%!      e.last_unwrapped(j) = stamps(rows_in(end));
%!    end
%!    best = [];
%!    for i = 1:numel (rows_in)
%!      k = rows_in(i);
%!      previous_picked = at(i) > 1 && picked(at(i) - 1) == k - 1;
%!      if (k > 1 && stamp_range && ! previous_picked)
%!        continue;
%!      end
%!      before = 0;
%!      if (k > 1)
%!        before = offsets(k - 1) + L;
%!      end
%!      e.rejected_bytes(j) += offsets(k) - before;
%!      if (k > 1 && ! isempty (stamps))
%!        step = stamps(k) - stamps(k - 1);
%!        if (isempty (best) || abs (step) > abs (best) || (abs (step) == abs (best) && step > best))
%!          best = step;
%!        end
%!      end
%!    end
%!    if (! isempty (best))
%!      e.largest_step(j) = best;
%!    end
%!  end
%!  following = first_after;
%!  if (n > 0)
%!    following = picked(end) + 1;
%!  end
%!  for j = bins:-1:1
%!    if (e.count(j) == 0)
%!      e.first_frame(j) = following;
%!    end
%!    following = e.first_frame(j);
%!  end
%!  if (! stamp_range && (n > 0 && picked(end) == K || K == 0))
%!    last_end = 0;
%!    if (K > 0)
%!      last_end = offsets(end) + L;
%!    end
%!    e.rejected_bytes(end) += log_bytes - last_end;
%!  end
%!endfunction

%!function check_envelope (got, want, where)
%!  assert (fieldnames (got)', {"first_frame", "minimum", "maximum", "count", "first_unwrapped", ...
%!                              "last_unwrapped", "largest_step", "rejected_bytes"}, where);
%!  for name = fieldnames (want)'
%!    assert (class (got.(name{1})), class (want.(name{1})), [where " " name{1}]);
%!    assert (isequaln (got.(name{1}), want.(name{1})), [where " " name{1}]);
%!  end
%!endfunction

%!test
%! threads = imu_log_threads ();
%! unwind_protect
%!   for r = readers
%!     L = numel (r.frame);
%!     bytes = stamped_log (L, 200, 11);
%!     path = write_log (bytes);
%!     p = imu_log_read (path, r.name, r.count{:}, "Offsets", true);
%!     names = fieldnames (p);
%!     values = p.(names{1});
%!     K = columns (values);
%!     stamps = [];
%!     if (isfield (p, "time_stamps"))
%!       stamps = p.unwrapped_time_stamps;
%!     end
%!     idx = imu_log_index (path, r.name, r.count{:}, "BlockFrames", 9);
%!     for t = [1 4]
%!       imu_log_threads (t);
%!       for bins = [1 6 K K + 7]
%!         want = expected_envelope (values, stamps, p.offsets, L, numel (bytes), 1:K, bins, false, 1);
%!         got = imu_log_envelope (path, r.name, r.count{:}, "Bins", bins);
%!         check_envelope (got, want, sprintf ("%s whole, %d bins, %d threads", r.name, bins, t));
%!       end
%!       for range = {[1 1], [3 100], [40 Inf], [K + 3, Inf]}
%!         picked = range{1}(1):min (range{1}(2), K);
%!         want = expected_envelope (values, stamps, p.offsets, L, numel (bytes), picked, 5, false, min (range{1}(1), K + 1));
%!         for index = {{}, {"Index", idx}}
%!           got = imu_log_envelope (path, r.name, r.count{:}, "Bins", 5, "Frames", range{1}, index{1}{:});
%!           check_envelope (got, want, sprintf ("%s frames [%d %d], %d threads", r.name, range{1}, t));
%!         end
%!       end
%!       if (! isempty (stamps))
%!         window = double ([stamps(20), stamps(150)]);
%!         picked = find (stamps >= stamps(20) & stamps <= stamps(150));
%!         want = expected_envelope (values, stamps, p.offsets, L, numel (bytes), picked, 8, true, 1);
%!         for index = {{}, {"Index", idx}}
%!           got = imu_log_envelope (path, r.name, r.count{:}, "Bins", 8, "TimeStamps", window, index{1}{:});
%!           check_envelope (got, want, sprintf ("%s stamps, %d threads", r.name, t));
%!         end
%!       end
%!     end
%!     delete (path);
%!   end
%! unwind_protect_cleanup
%!   imu_log_threads (threads);
%! end_unwind_protect

%!test
%! % A spike of three frames among a thousand quiet ones lands in its bin, and in no other.
%! frames = cell (1, 1000);
%! for k = 1:1000
%!   values = repmat (int16 (5), 1, 6);
%!   if (k >= 612 && k <= 614)
%!     values(2) = intmax ("int16");
%!     values(5) = intmin ("int16");
%!   end
%!   stamp = uint8 (mod (floor (10 * k ./ 256 .^ (3:-1:0)), 256));
%!   words = flipud (reshape (typecast (values, "uint8"), 2, 6))(:)';
%!   body = [zeros(1, 3, "uint8"), stamp, words];
%!   frames{k} = make_frame (body, 22);
%! end
%! path = write_log ([frames{:}]);
%! e = imu_log_envelope (path, "array_inertial_scan", 1, "Bins", 9);
%! assert (find (e.maximum(2, :) == 32767), 6);
%! assert (find (e.minimum(5, :) == -32768), 6);
%! assert (all (e.maximum([1 3 4 6], :)(:) == 5));
%! assert (e.count, diff (floor ((0:9) * 1000 / 9)));
%! assert (e.largest_step, repmat (int64 (10), 1, 9));
%! delete (path);

%!test
%! % An empty log, and one of junk alone: empty bins, the junk in the last one.
%! junk = repmat (uint8 ([170 1 2 3]), 1, 20);
%! for bytes = {uint8([]), junk}
%!   path = write_log (bytes{1});
%!   e = imu_log_envelope (path, "array_inertial_scan", 1, "Bins", 3);
%!   assert (size (e.minimum), [6 3]);
%!   assert (all (isnan (e.minimum(:))));
%!   assert (e.count, [0 0 0]);
%!   assert (e.first_frame, [1 1 1]);
%!   assert (e.rejected_bytes, [0 0 numel(bytes{1})]);
%!   e = imu_log_envelope (path, "array_inertial_scan", 1);
%!   assert (size (e.count), [1 1000]);
%!   delete (path);
%! end

%!test
%! path = write_log (make_frame (1:19, 22));
%! bins = "imu_log_envelope: Bins should be a whole number from 1 to 2^31 - 1";
%! assert_errors ("imu_log_envelope", {
%!   "Bins 0", 1, {path, "array_inertial_scan", 1, "Bins", 0}, bins;
%!   "Bins 2^31", 1, {path, "array_inertial_scan", 1, "Bins", 2^31}, bins;
%!   "Bins 2.5", 1, {path, "array_inertial_scan", 1, "Bins", 2.5}, bins;
%!   "Bins true", 1, {path, "array_inertial_scan", 1, "Bins", true}, bins;
%!   "Bins Inf", 1, {path, "array_inertial_scan", 1, "Bins", Inf}, bins;
%!   "Start", 1, {path, "array_inertial_scan", 1, "Start", 0}, ...
%!     "imu_log_envelope: unknown option: imu_log_envelope takes Bins, Frames, TimeStamps and Index";
%!   "a name alone", 1, {path, "array_inertial_scan", 1, "Bins"}, ...
%!     "imu_log_envelope: options should come in name-value pairs";
%!   "both ranges", 1, {path, "array_inertial_scan", 1, "Frames", [1 2], "TimeStamps", [0 1]}, ...
%!     "imu_log_envelope: give Frames or TimeStamps, not both";
%!   "a good call", 1, {path, "array_inertial_scan", 1, "bins", 3}, ""});
%! try
%!   imu_log_envelope (path, "array_inertial_scan", 1, "Bins", 0);
%! catch err
%!   assert (err.identifier, "imu_log_readers:bad_option");
%! end
%! delete (path);
