function varargout = imu_log_info (varargin)
%IMU_LOG_INFO  Survey a log as a reader would read it, without reading its data.
%
%   info = imu_log_info (filename, reader, imuCount)
%   info = imu_log_info (filename, reader)
%   info = imu_log_info (..., 'TickRate', hz)
%
%   Scans the log FILENAME once with the frame length of READER and counts
%   what the reader would return and print, keeping no frame: a survey of a
%   log of any size takes only a small fixed buffer (and one row per damaged
%   stretch). Nothing is printed. The scan runs on imu_log_threads threads,
%   with the answer of one scan.
%
%   Inputs
%     filename  char: the log's path.
%     reader    char: the reader whose format the log holds, one of
%               'array_inertial_scan', 'array_thermal_scan',
%               'single_float_scan', 'record14_scan'.
%     imuCount  for the two array readers only: the number of IMUs, 0 to 255,
%               as any real whole-number scalar (4 works as uint8(4) does).
%   Option, name in any case:
%     'TickRate'  ticks a second of the log's clock, a positive finite
%                 number: adds duration_seconds and median_step_seconds.
%
%   Output: a 1 x 1 struct with these fields, in this order (all double
%   unless said otherwise)
%     bytes             the file's size.
%     frame_length      L, the frame length in bytes.
%     frames            K: exactly the columns the reader returns.
%     marks             exactly the number of "*" the reader prints.
%     rejected          S x 3: one row per stretch of consecutive rejected
%                       candidates, [zero-based byte offset of its first
%                       candidate, bytes from there to the next accepted frame
%                       or to the end of the file, candidates rejected in it];
%                       the third column adds up to marks.
%     tail_bytes        bytes at the end too few for a frame, dropped unmarked.
%     first_time_stamp  uint32: the first accepted frame's time stamp, raw;
%     last_time_stamp   uint32: the last one's. Both are zeros(0, 0, 'uint32')
%                       when there is no accepted frame, and always for
%                       record14_scan, whose frames have no time stamp.
%     first_unwrapped   the first and last time stamps unwrapped (as
%     last_unwrapped    unwrap_time_stamps gives them on the whole read).
%     wraps             times the stamps started again at 0 in between.
%     duration          last_unwrapped - first_unwrapped, in ticks.
%     median_step       the median step between neighbouring stamps.
%     gaps              steps larger than 1.5 times median_step.
%                       These six are [] where the two stamps above are
%                       (median_step and gaps also with a single frame).
%     fraction          the share of the log's bytes inside accepted frames:
%                       near 1 for the right reader and IMU count.
%     duration_seconds     with 'TickRate': duration and median_step in
%     median_step_seconds  seconds ([] where they are).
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
%     too many inputs: filename, reader, and imuCount for the array readers
%                                                 (imu_log_readers:input_count)
%     the number of IMUs should be a whole number from 0 to 255
%                                                   (imu_log_readers:imu_count)
%     options should come in name-value pairs
%     unknown option: imu_log_info takes TickRate
%     TickRate should be a positive finite number of ticks a second
%                                                   (imu_log_readers:bad_option)
%   Unlike the readers, a file that cannot be opened is an error:
%     cannot open NAME                             (imu_log_readers:cannot_open)
%   A read that fails inside the log raises "cannot read NAME: REASON"
%   (imu_log_readers:cannot_read), and memory that runs out raises "out of
%   memory while reading NAME" (imu_log_readers:out_of_memory).
%
%   Warning: when fraction is below one half on a log longer than eight
%   frames, the reader or IMU count is most likely wrong; imu_log_info then
%   warns once (imu_log_readers:implausible_layout), naming the fraction and
%   the layout imu_log_guess finds best.
%
%   Example
%     info = imu_log_info ('log.bin', 'array_inertial_scan', 4);
%     fprintf ('%d frames, %d damaged stretches\n', info.frames, size (info.rejected, 1));
%
%   See also IMU_LOG_GUESS, IMU_LOG_READ, IMU_LOG_READER, ARRAY_INERTIAL_SCAN.

% The help text above is all this file is for: the MEX file of the same name in
% this folder takes precedence, so the line below runs only when it is missing.
error ('imu_log_readers:not_built', '%s: %s is not built in %s; run build_readers in the source folder (or build with CMake) and add the folder with the MEX files to the path', mfilename, [mfilename '.' mexext], fileparts (mfilename ('fullpath')));
