% unwrap_time_stamps: steps are signed 32-bit differences, so wrap-arounds count on and small
% steps back stay small steps back.

%!test
%! top = double (intmax ("uint32"));
%! cases = {
%!   "empty",                    zeros(1, 0, "uint32"),              zeros(1, 0)
%!   "0 x 0",                    zeros(0, 0, "uint32"),              zeros(1, 0)
%!   "one stamp",                uint32(7),                          7
%!   "steady",                   uint32([0 10 20 30]),               [0 10 20 30]
%!   "one wrap",                 uint32([top-5, top, 4, 14]),        [top-5, top, top+5, top+15]
%!   "back and forth over a wrap", uint32([top, 0, top, 0]),         [top, top+1, top, top+1]
%!   "two wraps",                uint32([top-1, 1, 2^31, top, 3]),   [top-1, top+2, top+1+2^31, top+2^32, top+2^32+4]
%!   "a small step back",        uint32([10 7 20]),                  [10 7 20]
%!   "a step back over a wrap",  uint32([2 top 5]),                  [2 -1 5]
%!   "the largest step forward", uint32([0, 2^31 - 1]),              [0, 2^31 - 1]
%!   "2^31 reads as back",       uint32([0, 2^31]),                  [0, -2^31]
%!   "a column",                 uint32([top; 1]),                   [top, top + 2]
%! };
%! for c = 1:rows (cases)
%!   t = unwrap_time_stamps (cases{c, 2});
%!   assert (class (t), "double");
%!   assert (isequal (t, cases{c, 3}), "case '%s'", cases{c, 1});
%! end

%!test
%! % Many wraps: the count stays exact.
%! ts = uint32 (mod ((0:1000) * 2^30 + 5, 2^32));
%! assert (unwrap_time_stamps (ts), (0:1000) * 2^30 + 5);

%!test
%! for bad = {double([1 2]), int32([1 2]), uint16(1), single(1), "ab", true, {uint32(1)}, ...
%!            uint32([1 2; 3 4]), sparse(1)}
%!   [message, id] = error_of (@unwrap_time_stamps, 1, bad{1});
%!   assert (id, "imu_log_readers:time_stamps");
%!   assert (message, "unwrap_time_stamps: time stamps should be a uint32 vector");
%! end
%! [~, id] = error_of (@unwrap_time_stamps, 1);
%! assert (id, "imu_log_readers:input_count");
