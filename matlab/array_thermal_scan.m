function varargout = array_thermal_scan (varargin)
%ARRAY_THERMAL_SCAN  Read a temperature array log: one int16 word per IMU and frame.
%
%   [temperatures, time_stamps, raw] = array_thermal_scan (filename, imuCount)
%
%   Reads the log FILENAME once and returns every frame that passes the header
%   and checksum tests, one column per accepted frame, in file order. A frame
%   of N IMUs is 2N + 10 bytes: the header byte 0xAA, three bytes that are not
%   interpreted, a 32-bit time stamp, N signed 16-bit temperature words (one
%   per IMU) and a 16-bit checksum word (the sum of all bytes before it), all
%   big-endian. No unit or scale is applied: the words come back as recorded.
%
%   Inputs
%     filename      char: the log's path.
%     imuCount      uint8 scalar: N, the number of IMUs, 0 to 255. The log does
%                   not record it; give it as uint8(8), not 8.
%
%   Outputs (K is the number of accepted frames)
%     temperatures  int16, N x K: row n holds IMU n's word of every frame.
%     time_stamps   uint32, 1 x K: the frames' time stamps, as recorded.
%     raw           uint8, 1 x K(2N + 4): one row vector of the frames' bytes
%                   4 up to the checksum word (time stamp and words) exactly as
%                   stored, big-endian, frame after frame; reshape (raw, 2N + 4,
%                   []) gives one frame per column.
%
%   Each "*" printed during the call is one rejected candidate frame (a wrong
%   header byte or checksum): the reader skips ahead to the next 0xAA byte and
%   goes on. A damaged frame is missing from all three outputs alike. Bytes at
%   the end of the log too few for a frame are dropped without a mark.
%
%   A file that cannot be opened (missing, unreadable, a folder, an empty name)
%   gives 0 x 0 outputs of these classes and no message. A log that opens but
%   holds no valid frame, an empty one for instance, gives N x 0, 1 x 0 and
%   1 x 0 outputs.
%
%   The reader makes room for the frames the file's size holds when the call
%   starts, and stops when that room is full: a log that grows meanwhile gives
%   at most those frames. Only a regular file is read: a named pipe (with or
%   without a writer) or a device is refused at once, unread, as a file that
%   cannot be opened is.
%
%   Errors, tested in this order, each with its identifier:
%     exactly three outputs required: inertial data, time stamps, and raw data
%       (imu_log_readers:output_count)
%     two inputs required, filename and number of IMUs
%       (imu_log_readers:input_count)
%     input should be a string containing file name
%       (imu_log_readers:file_name)
%     input should be the number of IMUs, a scalar integer
%       (imu_log_readers:imu_count)
%   A read that fails inside the log raises "cannot read NAME: REASON"
%   (imu_log_readers:cannot_read), and outputs too large for memory raise
%   "out of memory while reading NAME: its outputs need N bytes; read it in
%   parts with imu_log_reader (or imu_log_read with 'MaxBytes')"
%   (imu_log_readers:out_of_memory).
%
%   Warning: when the accepted frames hold less than half of the log's bytes
%   (on a log of more than eight frames' worth), the IMU count is most likely wrong; the
%   reader then warns once (imu_log_readers:implausible_layout), with the one
%   line imu_log_info gives, naming the share and the layout imu_log_guess
%   finds best. The outputs and the "*" marks are those of any other read.
%
%   Example
%     [temps, ts, raw] = array_thermal_scan ('thermal.bin', uint8 (8));
%     plot (unwrap_time_stamps (ts), double (temps)');   % one line per IMU
%
%   The log is read on imu_log_threads threads (every CPU this process may use,
%   by default), with the outputs and marks of one scan from the start, bit for
%   bit; the marks are printed once the scan is over.
%
%   See also IMU_LOG_THREADS, ARRAY_INERTIAL_SCAN, SINGLE_FLOAT_SCAN, RECORD14_SCAN,
%   IMU_LOG_INFO, IMU_LOG_READ.

% The help text above is all this file is for: the MEX file of the same name in
% this folder takes precedence, so the line below runs only when it is missing.
error ('imu_log_readers:not_built', '%s: %s is not built in %s; run build_readers in the source folder (or build with CMake) and add the folder with the MEX files to the path', mfilename, [mfilename '.' mexext], fileparts (mfilename ('fullpath')));
