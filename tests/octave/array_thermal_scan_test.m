% array_thermal_scan: its argument errors, the byte examples, damage and end of file.

%!shared example, OUTPUTS, INPUTS, NAME, COUNT
%! example = uint8 ([170 0 0 0 0 0 0 1 255 56 1 226, 170 0 0 0 0 0 0 2 0 100 1 16]);
%! OUTPUTS = "array_thermal_scan: exactly three outputs required: inertial data, time stamps, and raw data";
%! INPUTS = "array_thermal_scan: two inputs required, filename and number of IMUs";
%! NAME = "array_thermal_scan: input should be a string containing file name";
%! COUNT = "array_thermal_scan: input should be the number of IMUs, a scalar integer";

%!function [outputs, printed] = scan (bytes, n)
%!  [outputs, printed] = call_reader ("array_thermal_scan", 3, write_log (bytes), uint8 (n));
%!endfunction

%!test
%! path = write_log (example);
%! cases = {
%!   "bare call",             0, {path, uint8(1)},        OUTPUTS
%!   "two outputs, a double", 2, {path, 1},               OUTPUTS
%!   "four outputs",          4, {path, uint8(1)},        OUTPUTS
%!   "one input",             3, {path},                  INPUTS
%!   "three inputs",          3, {path, uint8(1), 2},     INPUTS
%!   "name as a number",      3, {7, uint8(1)},           NAME
%!   "count as a double",     3, {path, 4},               COUNT
%!   "count as a uint8 row",  3, {path, uint8([4 4])},    COUNT
%!   "count as empty uint8",  3, {path, uint8([])},       COUNT
%!   "count as int8",         3, {path, int8(4)},         COUNT
%! };
%! assert_errors ("array_thermal_scan", cases);

%!test
%! % The worked example, with three bytes after it, and with five junk bytes inside it.
%! logs = {example, "";  [example 1 2 3], "";  [example(1:12) 1 2 3 4 5 example(13:24)], "*"};
%! for j = 1:rows (logs)
%!   [out, printed] = scan (logs{j, 1}, 1);
%!   assert (printed, logs{j, 2});
%!   assert_output (out{1}, "int16", [1 2], [-200 100]);
%!   assert_output (out{2}, "uint32", [1 2], [1 2]);
%!   assert_output (out{3}, "uint8", [1 12], [0 0 0 1 255 56 0 0 0 2 0 100]);
%! end

%!test
%! % The first frame's last byte changed from E2 to E3.
%! damaged = example;
%! damaged(12) = 227;
%! [out, printed] = scan (damaged, 1);
%! assert (printed, "*");
%! assert_output (out{1}, "int16", [1 1], 100);
%! assert_output (out{2}, "uint32", [1 1], 2);
%! assert_output (out{3}, "uint8", [1 6], [0 0 0 2 0 100]);

%!test
%! % No IMU; 255 IMUs with sums past 65535; extreme words and time stamps.
%! [out, printed] = scan ([170 1 2 3 0 0 0 42 0 218], 0);
%! assert_output (out{1}, "int16", [0 1]);
%! assert_output (out{2}, "uint32", [1 1], 42);
%! assert_output (out{3}, "uint8", [1 4], [0 0 0 42]);
%! assert (printed, "");
%! words = repmat (uint8 ([128 0 127 255]), 1, 128)(1:510);
%! frame = make_frame ([0 0 0 255 255 255 255 words], 520);
%! [out, printed] = scan ([frame frame], 255);
%! assert (printed, "");
%! assert_output (out{1}, "int16", [255 2], repmat (repmat ([-32768; 32767], 128, 1)(1:255), 1, 2));
%! assert_output (out{2}, "uint32", [1 2], [4294967295 4294967295]);
%! assert_output (out{3}, "uint8", [1 1028], [frame(5:518) frame(5:518)]);

%!test
%! % Missing file, then empty and short logs.
%! [out, printed] = call_reader ("array_thermal_scan", 3, [tempname() ".bin"], uint8 (3));
%! assert_output (out{1}, "int16", [0 0]);
%! assert_output (out{2}, "uint32", [0 0]);
%! assert_output (out{3}, "uint8", [0 0]);
%! assert (printed, "");
%! for len = [0 1 15]
%!   [out, printed] = scan (repmat (uint8 (170), 1, len), 3);
%!   assert_output (out{1}, "int16", [3 0]);
%!   assert_output (out{2}, "uint32", [1 0]);
%!   assert_output (out{3}, "uint8", [1 0]);
%!   assert (printed, "");
%! end

%!test
%! % Damaged, 0xAA-rich logs agree with the literal scan.
%! rand ("seed", 3);
%! n = 2;
%! L = 2 * n + 10;
%! log = uint8 ([]);
%! for k = 1:80
%!   piece = make_frame (floor (rand (1, L - 3) * 256), L);
%!   if (mod (k, 4) == 1)
%!     piece = [uint8(170 * (rand (1, floor (rand () * L)) < 0.6)), piece(1:end - mod (k, 3))];
%!   end
%!   log = [log, piece];
%! end
%! [frames, marks] = reference_scan (log, L);
%! [out, printed] = scan (log, n);
%! assert (printed, repmat ("*", 1, marks));
%! assert (out{1}, reshape (swapbytes (typecast (reshape (frames(9:8+2*n, :), [], 1), "int16")), n, []));
%! assert (out{2}, reshape (swapbytes (typecast (reshape (frames(5:8, :), [], 1), "uint32")), 1, []));
%! assert (out{3}, reshape (frames(5:8+2*n, :), 1, []));
