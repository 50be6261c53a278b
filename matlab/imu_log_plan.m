function varargout = imu_log_plan (varargin)
%IMU_LOG_PLAN  Cut a log into exact parts of about a given size.
%
%   plan = imu_log_plan (filename, reader, imuCount, 'PartBytes', bytes)
%   plan = imu_log_plan (filename, reader, 'PartBytes', bytes)
%
%   Cuts the log FILENAME into byte ranges of about 'PartBytes' bytes (64 MiB
%   by default) whose reads, one per range, are exactly the whole read: no
%   frame twice, none missing, the marks adding up to the reader's. Range i
%   holds the frames that start in [plan(i).start, plan(i).stop); each start
%   is an offset the reader's own scan visits. Read one range with
%
%     part = imu_log_read (filename, reader, imuCount, ...
%                          'Start', plan(i).start, 'Stop', plan(i).stop, ...
%                          'Clock', plan(i).clock);
%
%   on any machine that can open the file, in any order: with 'Clock', the
%   part's first_frame and unwrapped_time_stamps are those of the whole read. The plan scans the
%   log once, on imu_log_threads threads, without keeping frames: each range
%   is scanned from its nominal cut, and a range whose scan never met the
%   reader's (possible only in a log whose passing frames form two chains
%   that never cross) is scanned again from its true start.
%
%   Inputs
%     filename, reader, imuCount  as for imu_log_read.
%   Option, name in any case:
%     'PartBytes'  about this many bytes per range: a whole number, 1 or
%                  more, or Inf for one range; default 64 MiB. A log of S
%                  bytes gives max(1, floor(S / PartBytes)) ranges.
%
%   Output: a 1 x P struct array, in file order, with the fields
%     start   double: the range's first offset, for imu_log_read's 'Start'.
%     stop    double: where the next range starts, for 'Stop'; Inf for the
%             last range, which is read to the end of the log.
%     frames  double: the frames the range holds.
%     marks   double: the rejected candidates it holds.
%     first_frame      double: the whole read's number of its first frame,
%                      counted from 1 (of the frame after it, for a range of
%                      none).
%     first_unwrapped  int64: the unwrapped time stamps of its first and last
%     last_unwrapped   frames, as on the whole read (unwrap_time_stamps);
%                      empty for a range of no frames and for record14_scan.
%     nondecreasing    logical: no stamp of the range is below the one
%                      before it.
%     clock   struct: the log's clock at start, for imu_log_read's 'Clock'
%             (a part's next_clock has the same fields).
%
%   Errors, tested in this order, each with its identifier: those of
%   imu_log_read for the outputs, the file name, the reader and the IMU count
%   (at most one output, imu_log_readers:output_count, first), then
%     options should come in name-value pairs
%     unknown option: the option is PartBytes
%     PartBytes should be a whole number of bytes, 1 or more, or Inf
%                                                   (imu_log_readers:bad_option)
%     cannot open NAME                             (imu_log_readers:cannot_open)
%     cannot read NAME: REASON                     (imu_log_readers:cannot_read)
%
%   Example
%     plan = imu_log_plan ('log.bin', 'array_inertial_scan', 4, 'PartBytes', 2^28);
%     parfor i = 1:numel (plan)
%       part = imu_log_read ('log.bin', 'array_inertial_scan', 4, ...
%                            'Start', plan(i).start, 'Stop', plan(i).stop, ...
%                            'Clock', plan(i).clock);
%       % ... use part.inertial, part.unwrapped_time_stamps ...
%     end
%
%   See also IMU_LOG_DATASTORE, IMU_LOG_READ, IMU_LOG_THREADS.

% The help text above is all this file is for: the MEX file of the same name in
% this folder takes precedence, so the line below runs only when it is missing.
error ('imu_log_readers:not_built', '%s: %s is not built in %s; run build_readers in the source folder (or build with CMake) and add the folder with the MEX files to the path', mfilename, [mfilename '.' mexext], fileparts (mfilename ('fullpath')));
