function t = unwrap_time_stamps (ts)
%UNWRAP_TIME_STAMPS  Time stamps that keep counting through 32-bit wrap-arounds.
%
%   t = unwrap_time_stamps (ts)
%
%   A log's 32-bit time stamps start again at 0 after 4294967295. This turns
%   them into a count that goes on: each step is the difference from the
%   previous stamp read as a signed 32-bit number, so a wrap-around counts on
%   (4294967295 then 2 is a step of 3) and a small step back stays a small
%   step back (10 then 7 is a step of -3). Steps of 2^31 and more forward read
%   as steps back; stamps that far apart cannot be told from a wrap.
%
%   It unwraps from its input's own first stamp: given the whole read's
%   time_stamps it gives the log's unwrapped stamps, but given a part's it
%   counts from that part's first stamp, which on a log that has wrapped
%   before the part is not the log's count. A part read with imu_log_read,
%   imu_log_reader or imu_log_datastore carries the log's own as
%   part.unwrapped_time_stamps (int64), the values the 'TimeStamps' ranges
%   and imu_log_info and imu_log_summary use.
%
%   Input
%     ts  uint32 vector: time stamps in file order, as a reader returns them
%         (a part's time_stamps, or all of them).
%
%   Output
%     t   double, 1 x numel (ts): t(1) = double (ts(1)), then t(k) = t(k-1)
%         plus the signed step from ts(k-1) to ts(k). Exact as long as the
%         count stays below 2^53. Empty input gives a 1 x 0 row.
%
%   Errors, each with its identifier:
%     one input required: the time stamps        (imu_log_readers:input_count)
%     time stamps should be a uint32 vector      (imu_log_readers:time_stamps)
%
%   Example
%     [imu, ts] = array_inertial_scan ('log.bin', uint8 (4));
%     t = unwrap_time_stamps (ts);
%     plot (t, double (imu(1, :)));
%
%   A log read in parts needs none of this: each part's
%   unwrapped_time_stamps go on from the part before, as these would on the
%   whole read:
%     part = imu_log_read ('log.bin', 'array_inertial_scan', 4, 'Start', start, ...
%                          'Clock', clock, 'MaxFrames', 1e5);
%     plot (double (part.unwrapped_time_stamps), double (part.inertial(1, :)));
%
%   See also IMU_LOG_READ, IMU_LOG_READER, ARRAY_INERTIAL_SCAN.

if (nargin ~= 1)
  error ('imu_log_readers:input_count', 'unwrap_time_stamps: one input required: the time stamps');
end
if (~isa (ts, 'uint32') || ~(isvector (ts) || isempty (ts)) || issparse (ts))
  error ('imu_log_readers:time_stamps', 'unwrap_time_stamps: time stamps should be a uint32 vector');
end
t = double (ts(:)');
if (isempty (t))
  t = zeros (1, 0);
  return;
end
% The step modulo 2^32, moved into [-2^31, 2^31): all of it exact in double.
step = mod (diff (t) + 2^31, 2^32) - 2^31;
t = t(1) + [0, cumsum(step)];
end
