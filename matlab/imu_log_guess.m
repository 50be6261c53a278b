function varargout = imu_log_guess (varargin)
%IMU_LOG_GUESS  Guess which readers, and which IMU counts, fit a log.
%
%   guesses = imu_log_guess (filename)
%
%   Scans the first MiB of the log FILENAME (all of a shorter one) at the
%   frame length of every reader and IMU count there is, and lists every
%   (reader, IMU count) whose frames would take up at least half of those
%   bytes, best first. Frame lengths are shared (34 bytes is single_float_scan's,
%   array_inertial_scan's with 2 IMUs and array_thermal_scan's with 12), so a
%   log fits several readers at once: every one is listed, equals in the
%   order array_inertial_scan, array_thermal_scan, single_float_scan,
%   record14_scan and then by IMU count. Nothing is printed.
%
%   Input
%     filename  char: the log's path.
%
%   Output
%     guesses   1 x G struct array, best first, with the fields
%                 reader        char: the reader's name.
%                 imu_count     double: the number of IMUs; [] for
%                               single_float_scan and record14_scan.
%                 frame_length  double: L, the frame length in bytes.
%                 fraction      double: the share of the scanned bytes that
%                               lie inside accepted frames, 0.5 to 1.
%               A 0 x 0 struct array with these fields when nothing fits
%               (an empty log, garbage, a format of some other length).
%
%   Errors, tested in this order, each with its identifier:
%     at most one output                          (imu_log_readers:output_count)
%     one input required: the file name            (imu_log_readers:input_count)
%     input should be a string containing file name  (imu_log_readers:file_name)
%   A file that cannot be opened is an error:
%     cannot open NAME                             (imu_log_readers:cannot_open)
%   A read that fails raises "cannot read NAME: REASON"
%   (imu_log_readers:cannot_read).
%
%   Example
%     g = imu_log_guess ('log.bin');
%     if (~isempty (g))
%       fprintf ('%s with %d IMUs: %.0f %% in frames\n', g(1).reader, g(1).imu_count, 100 * g(1).fraction);
%     end
%
%   See also IMU_LOG_INFO, IMU_LOG_READ, ARRAY_INERTIAL_SCAN.

% The help text above is all this file is for: the MEX file of the same name in
% this folder takes precedence, so the line below runs only when it is missing.
error ('imu_log_readers:not_built', '%s: %s is not built in %s; run build_readers in the source folder (or build with CMake) and add the folder with the MEX files to the path', mfilename, [mfilename '.' mexext], fileparts (mfilename ('fullpath')));
