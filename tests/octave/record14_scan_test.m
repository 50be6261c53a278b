% record14_scan: its argument errors, the byte examples, signed values, damage.

%!shared example, ONE_OUTPUT, ONE_INPUTS, NAME
%! example = uint8 ([170 0 0 0 255 255 255 254 zeros(1, 48) 127 255 255 255 8 33]);
%! ONE_OUTPUT = "record14_scan: exactly one outputs required";
%! ONE_INPUTS = "record14_scan: one inputs required (filename)";
%! NAME = "record14_scan: input should be a string containing file name";

%!function [records, printed] = scan (bytes)
%!  [out, printed] = call_reader ("record14_scan", 1, write_log (bytes));
%!  records = out{1};
%!endfunction

%!test
%! path = write_log (example);
%! missing = [tempname() ".bin"];
%! cases = {
%!   "bare call",                 0, {path},           ONE_OUTPUT
%!   "two outputs",               2, {path},           ONE_OUTPUT
%!   "two outputs, missing file", 2, {missing},        ONE_OUTPUT
%!   "no input",                  1, {},               ONE_INPUTS
%!   "two inputs",                1, {path, path},     ONE_INPUTS
%!   "numeric name",              1, {3},              NAME
%! };
%! assert_errors ("record14_scan", cases);
%! % Used inside an expression, the call asks for one output.
%! assert (size (record14_scan (path)), [14 1]);

%!test
%! [records, printed] = scan (example);
%! assert (printed, "");
%! assert_output (records, "int32", [14 1], [-2; zeros(12, 1); 2147483647]);
%! all_ff = make_frame (repmat (255, 1, 59), 62);
%! assert (all_ff(61:62), uint8 ([59 111]));
%! min_value = make_frame ([0 0 0 128 0 0 0], 62);
%! [records, printed] = scan ([all_ff min_value 1 2 3]);
%! assert (printed, "");
%! assert_output (records, "int32", [14 2], [-ones(14, 1), [-2147483648; zeros(13, 1)]]);

%!test
%! % Checksum bytes in the wrong order: one mark, and the next frame is kept. Two 0xAA bytes in
%! % a damaged frame: three marks. 63 junk bytes: two marks.
%! other = make_frame ([9 9 9 0 0 0 5], 62);
%! [records, printed] = scan ([example(1:60) 33 8 other]);
%! assert (printed, "*");
%! assert_output (records, "int32", [14 1], [5; zeros(13, 1)]);
%! damaged = example;
%! damaged([20 40]) = 170;
%! [records, printed] = scan ([damaged other]);
%! assert (printed, "***");
%! assert (size (records), [14 1]);
%! [records, printed] = scan ([other ones(1, 63) example]);
%! assert (printed, "**");
%! assert (size (records), [14 2]);

%!test
%! % Missing, empty and short files.
%! [out, printed] = call_reader ("record14_scan", 1, [tempname() ".bin"]);
%! assert_output (out{1}, "int32", [0 0]);
%! assert (printed, "");
%! for len = [0 1 61]
%!   [records, printed] = scan (example(1:len));
%!   assert_output (records, "int32", [14 0]);
%!   assert (printed, "");
%! end
