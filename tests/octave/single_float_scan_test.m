% single_float_scan: its argument errors, the byte examples, special bit patterns, damage.

%!shared example, OUTPUTS, ONE_INPUT, NAME
%! example = uint8 ([170 0 0 0 0 0 1 0 63 128 0 0 192 0 0 0 63 0 0 0 zeros(1, 12) 2 105]);
%! OUTPUTS = "single_float_scan: exactly three outputs required: inertial data, time stamps, and raw data";
%! ONE_INPUT = "single_float_scan: one input (filename) required";
%! NAME = "single_float_scan: input should be a string containing file name";

%!function [outputs, printed] = scan (bytes)
%!  [outputs, printed] = call_reader ("single_float_scan", 3, write_log (bytes));
%!endfunction

%!test
%! path = write_log (example);
%! cases = {
%!   "bare call",           0, {path},          OUTPUTS
%!   "one output",          1, {path},          OUTPUTS
%!   "two outputs",         2, {path},          OUTPUTS
%!   "four outputs",        4, {path},          OUTPUTS
%!   "no input",            3, {},              ONE_INPUT
%!   "two inputs",          3, {path, uint8(1)}, ONE_INPUT
%!   "numeric name",        3, {42},            NAME
%!   "cell name",           3, {{path}},        NAME
%! };
%! assert_errors ("single_float_scan", cases);

%!test
%! % The example frame, then with its checksum bytes swapped.
%! [out, printed] = scan (example);
%! assert (printed, "");
%! assert_output (out{1}, "single", [6 1], [1; -2; 0.5; 0; 0; 0]);
%! assert_output (out{2}, "uint32", [1 1], 256);
%! assert_output (out{3}, "uint8", [1 28], example(5:32));
%! [out, printed] = scan ([example(1:32) 105 2]);
%! assert (printed, "*");
%! assert_output (out{1}, "single", [6 0]);
%! assert_output (out{2}, "uint32", [1 0]);
%! assert_output (out{3}, "uint8", [1 0]);

%!test
%! % Bit patterns come back unchanged: NaN payloads, negative zero, infinities, subnormals.
%! patterns = uint32 ([0x7FC00001 0x80000000 0x7F800000 0xFF800000 0x00000001 0xFFFFFFFF]);
%! be = typecast (swapbytes (patterns), "uint8");
%! frame = make_frame ([0 0 0 0 0 0 9 be], 34);
%! [out, printed] = scan ([frame frame(1:20)]);
%! assert (printed, "");
%! assert (class (out{1}), "single");
%! assert (typecast (out{1}(:)', "uint32"), patterns);
%! assert_output (out{2}, "uint32", [1 1], 9);

%!test
%! % Missing, empty and short files.
%! [out, printed] = call_reader ("single_float_scan", 3, [tempname() ".bin"]);
%! assert_output (out{1}, "single", [0 0]);
%! assert_output (out{2}, "uint32", [0 0]);
%! assert_output (out{3}, "uint8", [0 0]);
%! assert (printed, "");
%! for len = [0 1 33]
%!   [out, printed] = scan (example(1:len));
%!   assert_output (out{1}, "single", [6 0]);
%!   assert_output (out{2}, "uint32", [1 0]);
%!   assert_output (out{3}, "uint8", [1 0]);
%!   assert (printed, "");
%! end

%!test
%! % A damaged frame with one 0xAA inside prints two marks and loses only itself; junk of g
%! % bytes prints g / 34 rounded up marks.
%! other = make_frame ([1 2 3 0 0 0 7], 34);
%! damaged = example;
%! damaged(20) = 170;
%! [out, printed] = scan ([damaged other]);
%! assert (printed, "**");
%! assert_output (out{2}, "uint32", [1 1], 7);
%! [out, printed] = scan ([other ones(1, 35) example]);
%! assert (printed, "**");
%! assert_output (out{2}, "uint32", [1 2], [7 256]);
%! assert_output (out{3}, "uint8", [1 56], [other(5:32) example(5:32)]);
