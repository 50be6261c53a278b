function varargout = imu_log_guess (varargin)
%IMU_LOG_GUESS  Guess which readers, and which IMU counts, fit a log.
%
%   guesses = imu_log_guess (filename)
%   guesses = imu_log_guess (filename, 'Offset', offset)
%
%   Scans a window of the log FILENAME, its first MiB (all of a shorter log),
%   at the frame length of every reader and IMU count there is, and lists
%   every (reader, IMU count) whose frames fill at least half of the window,
%   best first. Only evidence counts: frames that lie back to back with
%   another accepted frame, at least 3 of them. A candidate passes the
%   checksum by chance about once in 65,536 tries, but such a frame has no
%   accepted neighbour, so garbage, however rich in 0xAA bytes, gets no
%   guess, and a chance frame never outranks a log's own frames. A log of
%   fewer than 3 frames gets none either.
%
%   When the first window fits nothing, the guess looks further into the
%   log: a window from where back-to-back frames begin (a log behind a
%   stretch of junk), and windows spread over the rest of the log, 16 of
%   1 MiB at most, each followed by one from its frames; it answers from the
%   first window that fits (the field offset says which), in well under a
%   second on any log. Nothing is printed.
%
%   Frame lengths are shared: 34 bytes is single_float_scan's,
%   array_inertial_scan's with 2 IMUs and array_thermal_scan's with 12;
%   62 bytes is record14_scan's and array_thermal_scan's with 26; and
%   12k + 10 bytes is array_inertial_scan's with k IMUs and
%   array_thermal_scan's with 6k. Readers of one length have the same frames
%   and the same fraction: every one is listed and marked as a tie. Among
%   them, the frames' content decides where it can: single_float_scan goes
%   first when nearly all frames (15 in 16) hold six values that are zero or
%   finite from 2^-32 to 2^32 in magnitude, record14_scan when nearly all
%   hold values 2 to 14 that fit in 24 bits; otherwise the order is
%   array_inertial_scan, array_thermal_scan, single_float_scan,
%   record14_scan and then by IMU count.
%
%   Input
%     filename  char: the log's path.
%   Option, name in any case:
%     'Offset'  zero-based byte offset where the first window starts, a whole
%               number from 0 to 2^63 - 1; default 0. The bytes before it
%               are not looked at.
%
%   Output
%     guesses   1 x G struct array, best first, with the fields
%                 reader        char: the reader's name.
%                 imu_count     double: the number of IMUs; [] for
%                               single_float_scan and record14_scan.
%                 frame_length  double: L, the frame length in bytes.
%                 fraction      double: the share of the window's bytes
%                               that lie inside the evidence frames, 0.5
%                               to 1.
%                 tie           logical: true when another guess of the
%                               list has the same frame length.
%                 offset        double: where the window the guesses come
%                               from starts, the same in every guess.
%               A 0 x 0 struct array with these fields when nothing fits
%               (an empty log, garbage, a format of some other length, an
%               'Offset' at or past the end).
%
%   Errors, tested in this order, each with its identifier:
%     at most one output                          (imu_log_readers:output_count)
%     the file name is required                    (imu_log_readers:input_count)
%     input should be a string containing file name  (imu_log_readers:file_name)
%     options should come in name-value pairs
%     unknown option: the option is Offset
%     Offset should be a whole number of bytes from 0 to 2^63 - 1
%                                                   (imu_log_readers:bad_option)
%   A file that cannot be opened is an error:
%     cannot open NAME                             (imu_log_readers:cannot_open)
%   A read that fails raises "cannot read NAME: REASON"
%   (imu_log_readers:cannot_read).
%
%   Example
%     g = imu_log_guess ('log.bin');
%     if (~isempty (g))
%       % imu_count is [] for the readers that take none; num2str makes it ''.
%       fprintf ('%s %s: %.0f %% in frames\n', g(1).reader, num2str (g(1).imu_count), 100 * g(1).fraction);
%     end
%
%   See also IMU_LOG_INFO, IMU_LOG_READ, ARRAY_INERTIAL_SCAN.

% The help text above is all this file is for: the MEX file of the same name in
% this folder takes precedence, so the line below runs only when it is missing.
error ('imu_log_readers:not_built', '%s: %s is not built in %s; run build_readers in the source folder (or build with CMake) and add the folder with the MEX files to the path', mfilename, [mfilename '.' mexext], fileparts (mfilename ('fullpath')));
