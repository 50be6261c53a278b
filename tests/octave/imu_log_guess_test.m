% imu_log_guess: every reader and IMU count whose evidence (frames back to back with another)
% fills at least half of a window of the log, best first, with shared frame lengths listing
% every reader that fits, marked as ties, and the content deciding between them where it can.

%!function g = guess_quietly (path)
%!  [printed, g] = evalc ("imu_log_guess (path)");
%!  assert (printed, "");
%!endfunction

%!shared fields
%! fields = {"reader", "imu_count", "frame_length", "fraction", "tie", "offset"};

%!test
%! % Each case: the log's frames, and the guesses expected as {reader, imu_count}.
%! frames = @(L, k) cell2mat (arrayfun (@(i) make_frame (mod (i * (1:L-3), 250), L), 1:k, "UniformOutput", false));
%! damaged = frames (34, 60);
%! damaged(34 * (3:7:60)) = 0;   % every seventh frame's checksum hit
%! % A sensor's singles and a front end's 24-bit records: the content of the format itself.
%! big_endian = @(v) reshape (flipud (reshape (typecast (v, "uint8"), 4, [])), 1, []);
%! floats = cell2mat (arrayfun (@(k) make_frame ([0 0 0 0 0 0 k big_endian(single (9.81 * sin (6*k + (1:6))))], 34), 1:40, "UniformOutput", false));
%! records = cell2mat (arrayfun (@(k) make_frame ([0 0 0 big_endian(int32 (round (1e5 * cos (14*k + (1:14)))))], 62), 1:30, "UniformOutput", false));
%! cases = {
%!   frames(58, 50),            {"array_inertial_scan", 4; "array_thermal_scan", 24}
%!   frames(34, 50),            {"array_inertial_scan", 2; "array_thermal_scan", 12; "single_float_scan", []}
%!   damaged,                   {"array_inertial_scan", 2; "array_thermal_scan", 12; "single_float_scan", []}
%!   floats,                    {"single_float_scan", []; "array_inertial_scan", 2; "array_thermal_scan", 12}
%!   frames(62, 20),            {"array_thermal_scan", 26; "record14_scan", []}
%!   records,                   {"record14_scan", []; "array_thermal_scan", 26}
%!   frames(3070, 3),           {"array_inertial_scan", 255}
%!   [frames(14, 80) 1 2 3],    {"array_thermal_scan", 2}
%! };
%! for c = 1:rows (cases)
%!   path = write_log (cases{c, 1});
%!   g = guess_quietly (path);
%!   delete (path);
%!   expected = cases{c, 2};
%!   assert (isequal (size (g), [1 rows(expected)]), "case %d", c);
%!   assert (fieldnames (g)', fields);
%!   assert (isequal ({g.reader}, expected(:, 1)'), "case %d: %s", c, strjoin ({g.reader}, ", "));
%!   assert ({g.imu_count}, expected(:, 2)');
%!   assert (all ([g.frame_length] == g(1).frame_length) && all ([g.fraction] == g(1).fraction));
%!   assert ([g.tie], numel (g) > 1 & true (size (g)));
%!   assert ([g.offset], zeros (size (g)));
%!   % The evidence: the model's frames that have an accepted neighbour right before or after.
%!   L = g(1).frame_length;
%!   [~, ~, at] = reference_scan (cases{c, 1}, L);
%!   evidence = ismember (at - L, at) | ismember (at + L, at);
%!   assert (g(1).fraction, nnz (evidence) * L / numel (cases{c, 1}), 1e-12);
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
%!   assert (fieldnames (g)', fields);
%! end

%!test
%! [message, id] = error_of ("imu_log_guess", 1, [tempname() ".bin"]);
%! assert (id, "imu_log_readers:cannot_open");
%! assert (strncmp (message, "imu_log_guess: cannot open ", 27));

%!test
%! % Bytes that are 0xAA half the time, 1 to 16 KiB: now and then a candidate passes its checksum
%! % by chance, but alone it is no evidence, and garbage gets no guess.
%! rand ("state", 16);
%! for trial = 1:32
%!   n = 1024 * (1 + mod (trial, 16));
%!   junk = uint8 (randi ([0 255], 1, n));
%!   junk(rand (1, n) < 0.5) = 170;
%!   path = write_log (junk);
%!   g = guess_quietly (path);
%!   delete (path);
%!   assert (isempty (g), "trial %d: %s from %d bytes", trial, disp ({g.reader}), n);
%! end

%!test
%! % A small log behind junk: its own frames rank first, however long a chance frame in the
%! % junk may be.
%! rand ("state", 4);
%! log = cell2mat (arrayfun (@(k) make_frame ([0 0 0 0 0 0 mod(k, 256) 7 9], 12), 1:150, "UniformOutput", false));
%! for trial = 1:10
%!   junk = uint8 (randi ([0 255], 1, 300));
%!   junk(rand (1, 300) < 0.5) = 170;
%!   path = write_log ([junk log]);
%!   g = guess_quietly (path);
%!   delete (path);
%!   assert (isequal ({g(1).reader, g(1).imu_count, g(1).tie}, {"array_thermal_scan", 1, false}), "trial %d", trial);
%! end

%!test
%! % Past a first window that fits nothing, and from the offset asked for.
%! log = cell2mat (arrayfun (@(k) make_frame (mod (k * (1:55), 250), 58), 1:400, "UniformOutput", false));
%! path = write_log ([zeros(1, 1100000, "uint8") log]);
%! unwind_protect
%!   g = guess_quietly (path);
%!   assert ({g(1).reader, g(1).imu_count}, {"array_inertial_scan", 4});
%!   assert (g(1).offset >= 2^20);
%!   [~, g] = evalc ("imu_log_guess (path, 'Offset', 1100000)");
%!   assert ({g(1).reader, g(1).imu_count, g(1).offset}, {"array_inertial_scan", 4, 1100000});
%!   [~, g] = evalc ("imu_log_guess (path, 'offset', uint64 (1100000 + numel (log)))");
%!   assert (size (g), [0 0]);
%! unwind_protect_cleanup
%!   delete (path);
%! end_unwind_protect
