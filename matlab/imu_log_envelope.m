function varargout = imu_log_envelope (varargin)
%IMU_LOG_ENVELOPE  The exact envelope of a log in bins of frames, in one pass.
%
%   e = imu_log_envelope (filename, reader, imuCount, Name, Value, ...)
%   e = imu_log_envelope (filename, reader, Name, Value, ...)
%
%   Scans the log FILENAME once as READER reads it, keeping no frame, and
%   returns per bin of frames the smallest and largest value of every channel
%   (every row of the reader's first output: inertial, temperatures or
%   records, in its order), the frames, the first and last unwrapped time
%   stamps, the largest step between stamps and the bytes of damage: what a
%   plot of a log of any size draws, with every spike in it (a bin's minimum
%   and maximum are those of all its frames). The frames are split exactly:
%   of n frames and B bins, bin j (from 1) holds the frames
%   floor((j-1)*n/B) + 1 to floor(j*n/B) of the selection; with more bins than
%   frames some bins are empty. A whole log, or a frame range, is read on the
%   threads imu_log_threads sets, in one pass, and a range through an index in
%   groups of its blocks on them; a 'TimeStamps' range without an index is
%   counted and then read, on one thread. The answer is the same on any number
%   of threads. Memory is the bins', not the log's. Nothing is printed.
%
%   Inputs
%     filename  char: the log's path.
%     reader    char: 'array_inertial_scan', 'array_thermal_scan',
%               'single_float_scan' or 'record14_scan'.
%     imuCount  for the two array readers only: the number of IMUs, 0 to 255.
%   Options, names in any case:
%     'Bins'        the number of bins, 1 to 2^31 - 1 (default 1000).
%     'Frames'      [first last]: only frames first to last (from 1, both
%                   included; last may be Inf).
%     'TimeStamps'  [t0 t1]: only frames whose unwrapped time stamp t has
%                   t0 <= t <= t1.
%     'Index'       an index from imu_log_index (or the name of a file it
%                   saved): a range then reads only the blocks that hold it.
%
%   Output: a 1 x 1 struct; per-bin fields are 1 x B rows
%     first_frame       double: the frame number (from 1, of the whole read)
%                       of each bin's first frame; an empty bin holds that of
%                       the frame after it.
%     minimum, maximum  double, C x B: each channel's bounds in each bin
%                       (exact: every reader's values are exact in doubles);
%                       single_float_scan's ignore NaN, as min and max do; NaN
%                       in a bin without a number (an empty one).
%     count             double: the frames of each bin.
%     first_unwrapped, last_unwrapped
%                       int64: the unwrapped time stamps of each bin's first
%                       and last frame, as unwrap_time_stamps gives them on the
%                       whole read; 0 for an empty bin and for record14_scan.
%     largest_step      int64: of the steps into a bin's frames, each from the
%                       frame before it in the whole read, the one of the
%                       largest size with its sign: a gap is a large step
%                       forward, a jump back a step below 0; 0 without a step.
%     rejected_bytes    double: the bytes outside frames right before a bin's
%                       frames (rejected runs), and in the last bin, when the
%                       selection runs to the log's last frame, the bytes after
%                       it. Over a whole log they add up to the bytes no frame
%                       holds. A 'Frames' range counts the step and the run
%                       into its first frame too; a 'TimeStamps' range only
%                       those between its own neighbouring frames.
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
%     unknown option: imu_log_envelope takes Bins, Frames, TimeStamps and Index
%     Bins should be a whole number from 1 to 2^31 - 1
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
%   REASON" (imu_log_readers:cannot_read); an index of another log,
%   imu_log_readers:index_mismatch.
%
%   Warning: a whole-log envelope warns once (imu_log_readers:implausible_layout)
%   when less than half of the log's bytes lie in accepted frames, naming the
%   layout imu_log_guess finds best.
%
%   Example
%     e = imu_log_envelope ('log.bin', 'array_inertial_scan', 64, 'Bins', 800);
%     x = 1:numel (e.count);
%     plot (x, e.minimum(1, :), x, e.maximum(1, :));
%
%   See also IMU_LOG_PLOT, IMU_LOG_SUMMARY, IMU_LOG_INDEX, IMU_LOG_INFO.

% The help text above is all this file is for: the MEX file of the same name in
% this folder takes precedence, so the line below runs only when it is missing.
error ('imu_log_readers:not_built', '%s: %s is not built in %s; run build_readers in the source folder (or build with CMake) and add the folder with the MEX files to the path', mfilename, [mfilename '.' mexext], fileparts (mfilename ('fullpath')));
