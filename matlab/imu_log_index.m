function varargout = imu_log_index (varargin)
%IMU_LOG_INDEX  Index a log once, to read ranges of frames or time stamps fast.
%
%   idx = imu_log_index (filename, reader, imuCount, Name, Value, ...)
%   idx = imu_log_index (filename, reader, Name, Value, ...)
%
%   Scans the log FILENAME as READER reads it, in chunks on the threads
%   imu_log_threads sets (the index is that of one scan whatever their
%   number), and records every 'BlockFrames' accepted frames where the scan
%   stands, the frame's unwrapped time stamp, and the smallest and largest
%   unwrapped stamp of each block. Given to imu_log_read or
%   imu_log_summary as 'Index', it lets a range of frames or of time stamps
%   be read from the blocks that hold it alone. An index fits one log at one
%   size, reader and IMU count; it is refused for any other. Nothing is
%   written anywhere unless 'Save' names a file.
%
%   Inputs
%     filename  char: the log's path.
%     reader    char: 'array_inertial_scan', 'array_thermal_scan',
%               'single_float_scan' or 'record14_scan'.
%     imuCount  for the two array readers only: the number of IMUs, 0 to 255.
%   Options, names in any case:
%     'BlockFrames'  frames per block, a whole number, 1 or more; default
%                    4096 (a range read starts at most that many frames early).
%     'Save'         a file name: the index is also written there, a small
%                    file (some 40 bytes a block).
%     'Load'         a file name: the index saved there is loaded and checked
%                    against the log instead of being built.
%
%   Output: a 1 x 1 struct: reader, imu_count ([] for the readers that take
%   none), frame_length, bytes (the log's size), frames, marks, tail_bytes
%   (as imu_log_info gives them), has_time_stamps (logical), block_frames, and
%   blocks, int64 B x 5, one row per block: [zero-based frame number of its
%   first frame, zero-based byte offset of that frame, its unwrapped time
%   stamp, the smallest and the largest unwrapped stamp of the block], and
%   checksum, char: 16 hexadecimal digits sealing every other field and the
%   log (its size, its first and last 4 KiB). A read through an index whose
%   checksum does not hold, an edited one or another log's, is refused
%   (imu_log_readers:index_mismatch): the blocks an index lets a read skip
%   cannot be checked without reading them.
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
%     unknown option: imu_log_index takes Save, Load and BlockFrames
%     Save and Load should be a file name
%     BlockFrames should be a whole number, 1 or more  (imu_log_readers:bad_option)
%   A file that cannot be opened raises "cannot open NAME"
%   (imu_log_readers:cannot_open); a read that fails, "cannot read NAME:
%   REASON" (imu_log_readers:cannot_read). An index file that cannot be
%   written or read raises imu_log_readers:no_index; one that is no index, or
%   does not fit the log, imu_log_readers:index_mismatch.
%
%   Warning: when less than half of the log's bytes lie in accepted frames,
%   the reader or IMU count is most likely wrong; imu_log_index then warns
%   once (imu_log_readers:implausible_layout), naming the share and the
%   layout imu_log_guess finds best.
%
%   Example
%     idx = imu_log_index ('log.bin', 'array_inertial_scan', 64, 'Save', 'log.idx');
%     part = imu_log_read ('log.bin', 'array_inertial_scan', 64, ...
%                          'Frames', [2000000 2010000], 'Index', idx);
%
%   See also IMU_LOG_READ, IMU_LOG_SUMMARY, IMU_LOG_INFO, UNWRAP_TIME_STAMPS.

% The help text above is all this file is for: the MEX file of the same name in
% this folder takes precedence, so the line below runs only when it is missing.
error ('imu_log_readers:not_built', '%s: %s is not built in %s; run build_readers in the source folder (or build with CMake) and add the folder with the MEX files to the path', mfilename, [mfilename '.' mexext], fileparts (mfilename ('fullpath')));
