function varargout = imu_log_summary (varargin)
%IMU_LOG_SUMMARY  Exact per-channel statistics of a log, in one pass.
%
%   s = imu_log_summary (filename, reader, imuCount, Name, Value, ...)
%   s = imu_log_summary (filename, reader, Name, Value, ...)
%
%   Scans the log FILENAME once as READER reads it, keeping no frame, and
%   returns for every value channel (every row of the reader's first output:
%   inertial, temperatures or records) its count, mean, variance, minimum and
%   maximum, and what the time stamps add up to. Integer channels are summed
%   exactly, so that mean and variance are those of the whole read in exact
%   arithmetic, rounded once; single_float_scan's channels use compensated
%   sums (and minimum and maximum ignore NaN, as MATLAB's min and max do). A
%   whole log, or a range through an index, is summarised on the threads
%   imu_log_threads sets, in chunks (or groups of index blocks) whose sums are
%   merged: the same answer as on one thread, but for
%   single_float_scan's means and variances, which may differ in their last
%   few units. A summary takes about as long as imu_log_info, and memory that
%   does not grow with the log. Nothing is printed.
%
%   Inputs
%     filename  char: the log's path.
%     reader    char: 'array_inertial_scan', 'array_thermal_scan',
%               'single_float_scan' or 'record14_scan'.
%     imuCount  for the two array readers only: the number of IMUs, 0 to 255.
%   Options, names in any case, as imu_log_read takes them:
%     'Frames'      [first last]: only frames first to last (from 1, both
%                   included; last may be Inf).
%     'TimeStamps'  [t0 t1]: only frames whose unwrapped time stamp t has
%                   t0 <= t <= t1.
%     'Index'       an index from imu_log_index (or the name of a file it
%                   saved): a range then reads only the blocks that hold it.
%     'TickRate'    ticks a second of the log's clock, a positive finite
%                   number: adds duration_seconds and median_step_seconds.
%
%   Output: a 1 x 1 struct, all double
%     frames, marks     accepted frames summarised, and the rejected
%                       candidates among them (all of the log's for a whole
%                       log).
%     count, mean, variance, minimum, maximum
%                       C x 1, one row per channel, as mean (x, 2) gives
%                       them; variance normalised by count - 1, as var does
%                       (0 for one frame; NaN for none).
%     first_time_stamp, last_time_stamp
%                       deprecated: first_unwrapped and last_unwrapped, under
%                       their old names, for one more release. (imu_log_info's
%                       fields of these names are the raw uint32 stamps.)
%     wraps             times the stamps started again at 0 in between.
%     duration          last_unwrapped - first_unwrapped, in ticks.
%     median_step       the median step between neighbouring stamps.
%     gaps              steps larger than 1.5 times median_step.
%     first_unwrapped, last_unwrapped
%                       the first and last unwrapped time stamps (as
%                       unwrap_time_stamps gives them on the whole read, and
%                       imu_log_info under the same names).
%     gap_step          the step above which a step is one of the gaps: 1.5
%                       times median_step (Inf where median_step is 0 or
%                       below); [] where median_step is.
%     duration_seconds, median_step_seconds
%                       with 'TickRate': duration and median_step in seconds.
%   The time fields are [] for record14_scan, and without frames.
%
%   Errors, tested in this order, each with its identifier:
%     at most one output                          (imu_log_readers:output_count)
%     the file name and a reader's name are required
%                                                 (imu_log_readers:input_count)
%     input should be a string containing file name  (imu_log_readers:file_name)
%     the reader should be one of array_inertial_scan, array_thermal_scan,
%     single_float_scan, record14_scan          (imu_log_readers:unknown_reader)
%     the array readers need the number of IMUs after the reader's name
%     single_float_scan and record14_scan take no number of IMUs
%                                                 (imu_log_readers:input_count)
%     the number of IMUs should be a whole number from 0 to 255
%                                                   (imu_log_readers:imu_count)
%     options should come in name-value pairs
%     unknown option: imu_log_summary takes Frames, TimeStamps, Index and
%     TickRate
%     TickRate should be a positive finite number of ticks a second
%     Frames should be [first last]: whole frame numbers from 1, last at least
%     first - 1, or Inf
%     TimeStamps should be [first last]: two numbers, not NaN
%     Index should be an index that imu_log_index made, or the name of a file
%     it saved
%     give Frames or TimeStamps, not both
%     Index goes with Frames or TimeStamps
%     record14_scan's frames have no time stamps   (imu_log_readers:bad_option)
%   A file that cannot be opened raises "cannot open NAME"
%   (imu_log_readers:cannot_open); a read that fails, "cannot read NAME:
%   REASON" (imu_log_readers:cannot_read); an index of another log, or an
%   edited one (its checksum does not hold), imu_log_readers:index_mismatch.
%
%   Warning: a whole-log summary warns once (imu_log_readers:implausible_layout)
%   when less than half of the log's bytes lie in accepted frames, naming the
%   layout imu_log_guess finds best: statistics of such frames mean nothing.
%
%   Example
%     s = imu_log_summary ('log.bin', 'array_inertial_scan', 64);
%     bar (s.mean(1:6));
%
%   See also IMU_LOG_INDEX, IMU_LOG_READ, IMU_LOG_INFO, UNWRAP_TIME_STAMPS.

% The help text above is all this file is for: the MEX file of the same name in
% this folder takes precedence, so the line below runs only when it is missing.
error ('imu_log_readers:not_built', '%s: %s is not built in %s; run build_readers in the source folder (or build with CMake) and add the folder with the MEX files to the path', mfilename, [mfilename '.' mexext], fileparts (mfilename ('fullpath')));
