function varargout = record14_scan (varargin)
%RECORD14_SCAN  Read a log of front-end records of fourteen int32 values.
%
%   records = record14_scan (filename)
%
%   Reads the log FILENAME once and returns every frame that passes the header
%   and checksum tests, one column per accepted frame, in file order. A frame
%   is 62 bytes: the header byte 0xAA, three bytes that are not interpreted,
%   fourteen signed 32-bit values and a 16-bit checksum word (the sum of all
%   bytes before it), all big-endian. There is no separate time stamp: frame
%   bytes 4 to 7 are value 1, read as signed like the others.
%
%   Input
%     filename  char: the log's path.
%
%   Output (K is the number of accepted frames)
%     records   int32, 14 x K: column k holds the fourteen values of frame k,
%               row n value n.
%
%   Each "*" printed during the call is one rejected candidate frame (a wrong
%   header byte or checksum): the reader skips ahead to the next 0xAA byte and
%   goes on. Bytes at the end of the log too few for a frame are dropped
%   without a mark.
%
%   A file that cannot be opened (missing, unreadable, a folder, an empty name)
%   gives a 0 x 0 int32 matrix and no message. A log that opens but holds no
%   valid frame, an empty one for instance, gives a 14 x 0 int32 matrix.
%
%   The reader makes room for the frames the file's size holds when the call
%   starts, and stops when that room is full: a log that grows meanwhile gives
%   at most those frames. Only a regular file is read: a named pipe (with or
%   without a writer) or a device is refused at once, unread, as a file that
%   cannot be opened is.
%
%   Errors, tested in this order, each with its identifier:
%     exactly one outputs required
%       (imu_log_readers:output_count)
%     one inputs required (filename)
%       (imu_log_readers:input_count)
%     input should be a string containing file name
%       (imu_log_readers:file_name)
%   A read that fails inside the log raises "cannot read NAME: REASON"
%   (imu_log_readers:cannot_read), and outputs too large for memory raise
%   "out of memory while reading NAME: its outputs need N bytes; read it in
%   parts with imu_log_reader (or imu_log_read with 'MaxBytes')"
%   (imu_log_readers:out_of_memory).
%
%   Warning: when the accepted frames hold less than half of the log's bytes
%   (on a log of more than eight frames' worth), the log is most likely not in this format; the
%   reader then warns once (imu_log_readers:implausible_layout), with the one
%   line imu_log_info gives, naming the share and the layout imu_log_guess
%   finds best. The outputs and the "*" marks are those of any other read.
%
%   Example
%     records = record14_scan ('frontend.bin');
%     plot (double (records(2:end, :))');   % values 2 to 14, frame by frame
%
%   The log is read on imu_log_threads threads (every CPU this process may use,
%   by default), with the outputs and marks of one scan from the start, bit for
%   bit; the marks are printed once the scan is over.
%
%   See also IMU_LOG_THREADS, ARRAY_INERTIAL_SCAN, ARRAY_THERMAL_SCAN, SINGLE_FLOAT_SCAN,
%   IMU_LOG_INFO, IMU_LOG_READ.

% The help text above is all this file is for: the MEX file of the same name in
% this folder takes precedence, so the line below runs only when it is missing.
error ('imu_log_readers:not_built', '%s: %s is not built in %s; run build_readers in the source folder (or build with CMake) and add the folder with the MEX files to the path', mfilename, [mfilename '.' mexext], fileparts (mfilename ('fullpath')));
