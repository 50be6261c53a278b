% imu_log_guess: every reader and IMU count whose frames fill at least half of a log's first
% MiB, best first, with shared frame lengths listing every reader that fits.

%!function g = guess_quietly (path)
%!  [printed, g] = evalc ("imu_log_guess (path)");
%!  assert (printed, "");
%!endfunction

%!test
%! % Each case: the log's frames, and the guesses expected as {reader, imu_count}.
%! frames = @(L, k) cell2mat (arrayfun (@(i) make_frame (mod (i * (1:L-3), 250), L), 1:k, "UniformOutput", false));
%! damaged = frames (34, 60);
%! damaged(34 * (3:7:60)) = 0;   % every seventh frame's checksum hit
%! cases = {
%!   frames(58, 50),            {"array_inertial_scan", 4; "array_thermal_scan", 24}
%!   frames(34, 50),            {"array_inertial_scan", 2; "array_thermal_scan", 12; "single_float_scan", []}
%!   damaged,                   {"array_inertial_scan", 2; "array_thermal_scan", 12; "single_float_scan", []}
%!   frames(62, 20),            {"array_thermal_scan", 26; "record14_scan", []}
%!   frames(3070, 3),           {"array_inertial_scan", 255}
%!   [frames(14, 80) 1 2 3],    {"array_thermal_scan", 2}
%! };
%! for c = 1:rows (cases)
%!   path = write_log (cases{c, 1});
%!   g = guess_quietly (path);
%!   delete (path);
%!   expected = cases{c, 2};
%!   assert (isequal (size (g), [1 rows(expected)]), "case %d", c);
%!   assert (fieldnames (g)', {"reader", "imu_count", "frame_length", "fraction"});
%!   assert ({g.reader}, expected(:, 1)');
%!   assert ({g.imu_count}, expected(:, 2)');
%!   assert (all ([g.frame_length] == g(1).frame_length) && all ([g.fraction] == g(1).fraction));
%!   [f, ~] = reference_scan (cases{c, 1}, g(1).frame_length);
%!   assert (g(1).fraction, numel (f) / numel (cases{c, 1}), 1e-12);
%! end

%!test
%! % Nothing fits: a 0 x 0 struct array with the same fields.
%! rand ("state", 3);
%! junk = uint8 (randi ([0 255], 1, 5000));
%! junk(rand (1, 5000) < 0.5) = 170;
%! for bytes = {junk, zeros(1, 4000, "uint8"), uint8([])}
%!   path = write_log (bytes{1});
%!   g = guess_quietly (path);
%!   delete (path);
%!   assert (size (g), [0 0]);
%!   assert (isstruct (g));
%!   assert (fieldnames (g)', {"reader", "imu_count", "frame_length", "fraction"});
%! end

%!test
%! [message, id] = error_of ("imu_log_guess", 1, [tempname() ".bin"]);
%! assert (id, "imu_log_readers:cannot_open");
%! assert (strncmp (message, "imu_log_guess: cannot open ", 27));
