% array_inertial_scan on real logs: byte examples, damage, end of file and the marks. (Names
% that name no file, and foreign names, are tested for all readers in file_names_test.m.)

%!function [inertial, stamps, raw] = expected_outputs (frames, n)
%!  % What the reader must return for the accepted FRAMES (one per column) of an N-IMU log.
%!  k = columns (frames);
%!  payload = frames(9:12*n+8, :);
%!  inertial = reshape (swapbytes (typecast (payload(:), "int16")), 6*n, k);
%!  stamps = reshape (swapbytes (typecast (reshape (frames(5:8, :), [], 1), "uint32")), 1, k);
%!  raw = frames(5:12*n+8, :);
%!endfunction

%!function [outputs, printed] = scan (path, n)
%!  [outputs, printed] = call_reader ("array_inertial_scan", 3, path, uint8 (n));
%!endfunction

%!test
%! % A missing file: 0 x 0 outputs of each slot's class, and nothing printed.
%! [out, printed] = scan ([tempname() ".bin"], 4);
%! assert_output (out{1}, "int16", [0 0]);
%! assert_output (out{2}, "uint32", [0 0]);
%! assert_output (out{3}, "uint8", [0 0]);
%! assert (printed, "");

%!test
%! % A log that opens but holds no frame: the usual row counts and no columns.
%! for n = [0 1 4 255]
%!   L = 12 * n + 10;
%!   for len = [0 1 L-1]
%!     [out, printed] = scan (write_log (repmat (uint8 (170), 1, len)), n);
%!     assert_output (out{1}, "int16", [6*n 0]);
%!     assert_output (out{2}, "uint32", [1 0]);
%!     assert_output (out{3}, "uint8", [12*n+4 0]);
%!     assert (printed, "");
%!   end
%! end

%!test
%! % No IMU: the frame AA 01 02 03 00 00 00 2A 00 DA.
%! [out, printed] = scan (write_log ([170 1 2 3 0 0 0 42 0 218]), 0);
%! assert_output (out{1}, "int16", [0 1]);
%! assert_output (out{2}, "uint32", [1 1], 42);
%! assert_output (out{3}, "uint8", [4 1], [0; 0; 0; 42]);
%! assert (printed, "");

%!test
%! % One IMU, and every one-byte change of that frame makes it fail with one mark.
%! frame = uint8 ([170 0 0 0 0 1 2 3 0 1 255 255 127 255 128 0 18 52 255 254 6 240]);
%! [out, printed] = scan (write_log (frame), 1);
%! assert_output (out{1}, "int16", [6 1], [1; -1; 32767; -32768; 4660; -2]);
%! assert_output (out{2}, "uint32", [1 1], 66051);
%! assert_output (out{3}, "uint8", [16 1], [0 1 2 3 0 1 255 255 127 255 128 0 18 52 255 254]');
%! assert (printed, "");
%! for i = 1:22
%!   for value = unique ([bitxor(double (frame(i)), 1), 170, 0])
%!     if (value == frame(i))
%!       continue;
%!     end
%!     damaged = frame;
%!     damaged(i) = value;
%!     [out, printed] = scan (write_log (damaged), 1);
%!     assert (strcmp (printed, "*"), "byte %d set to %d", i, value);
%!     assert_output (out{1}, "int16", [6 0]);
%!     assert_output (out{2}, "uint32", [1 0]);
%!     assert_output (out{3}, "uint8", [16 0]);
%!   end
%! end

%!test
%! % Clean frames at several counts, with trailing bytes and junk between frames.
%! for n = [1 4 21 255]
%!   L = 12 * n + 10;
%!   rand ("seed", n);
%!   frames = zeros (L, 0, "uint8");
%!   for k = 1:3
%!     body = uint8 (floor (rand (1, L - 3) * 170));  % no 0xAA inside
%!     if (n == 21 && k == 2)
%!       body(:) = 255;  % sums past 65535
%!     end
%!     frames(:, k) = make_frame (body, L);
%!   end
%!   [e1, e2, e3] = expected_outputs (frames, n);
%!   logs = {
%!     frames(:)', ""
%!     [frames(:)', 1 2 3], ""
%!     [frames(:, 1)', 1 2 3 4 5, reshape(frames(:, 2:3), 1, [])], "*"
%!     [frames(:, 1)', ones(1, L + 1), reshape(frames(:, 2:3), 1, [])], "**"
%!   };
%!   for j = 1:rows (logs)
%!     [out, printed] = scan (write_log (logs{j, 1}), n);
%!     assert (printed, logs{j, 2});
%!     assert_output (out{1}, "int16", [6*n 3], e1);
%!     assert_output (out{2}, "uint32", [1 3], e2);
%!     assert_output (out{3}, "uint8", [12*n+4 3], e3);
%!   end
%! end

%!test
%! % A frame with a bad checksum is missing from all three outputs alike.
%! L = 22;
%! frames = [make_frame(1:19, L); make_frame(21:39, L); make_frame(41:59, L)]';
%! bad = frames;
%! bad(L, 2) = bitxor (bad(L, 2), 1);
%! [out, printed] = scan (write_log (bad(:)), 1);
%! [e1, e2, e3] = expected_outputs (frames(:, [1 3]), 1);
%! assert (printed, "*");
%! assert_output (out{1}, "int16", [6 2], e1);
%! assert_output (out{2}, "uint32", [1 2], e2);
%! assert_output (out{3}, "uint8", [16 2], e3);

%!test
%! % Damaged, misaligned and 0xAA-rich logs agree with the literal scan, marks included.
%! rand ("seed", 42);
%! for n = [0 1 4]
%!   L = 12 * n + 10;
%!   log = uint8 ([]);
%!   for k = 1:60
%!     piece = make_frame (floor (rand (1, L - 3) * 256), L);
%!     switch (mod (k, 5))
%!       case 1
%!         piece(1 + floor (rand () * L)) = floor (rand () * 256);
%!       case 2
%!         piece = [uint8(170 * (rand (1, floor (rand () * L)) < 0.5)), piece];
%!       case 3
%!         piece = piece(1:floor (rand () * L));
%!     end
%!     log = [log, piece];
%!   end
%!   [frames, marks] = reference_scan (log, L);
%!   [e1, e2, e3] = expected_outputs (frames, n);
%!   [out, printed] = scan (write_log (log), n);
%!   assert (printed, repmat ("*", 1, marks));
%!   assert (isequal (out, {e1, e2, e3}));
%! end

%!test
%! % Two calls on the same file give identical outputs.
%! path = write_log ([make_frame(1:7, 22), 5, make_frame(8:14, 22)]);
%! [first, p1] = scan (path, 1);
%! [second, p2] = scan (path, 1);
%! assert (isequal (first, second));
%! assert (p1, "*");
%! assert (p2, "*");
