function varargout = imu_log_threads (varargin)
%IMU_LOG_THREADS  The number of threads the readers read one log on.
%
%   n = imu_log_threads ()
%   previous = imu_log_threads (n)
%
%   The readers, imu_log_read, imu_log_info, imu_log_index and (for a whole
%   log) imu_log_summary cut a log into chunks and scan them on threads, and
%   their outputs, marks and next are those of one scan from the start, bit
%   for bit, on every log (damaged or not); only single_float_scan's summary
%   means and variances may differ in their last few units. By default
%   they use every CPU this process may use: its affinity mask and its
%   container's CPU quota, not the machine's total. One thread reads exactly
%   as one scan does. Only the calling thread talks to MATLAB or Octave: it
%   makes the outputs and prints the marks, once the scan is over.
%
%   imu_log_threads () returns the count in use. imu_log_threads (n) sets it
%   for every later call in this session and returns the count before, as
%   maxNumCompThreads does; n = 0 restores the default. The setting is the
%   process's environment variable IMU_LOG_THREADS, so it may also be set
%   before MATLAB or Octave starts (a batch job given a few CPUs, or one
%   thread on each worker of a parallel pool, whose workers share a machine).
%
%   A read takes at most 4 threads per usable CPU, and never fewer than 64:
%   a larger n (or IMU_LOG_THREADS) is set as that limit, with the warning
%   imu_log_readers:threads_clamped. An IMU_LOG_THREADS that is no whole
%   number is refused with the warning imu_log_readers:threads_refused, once,
%   and every usable CPU is used.
%
%   Inputs
%     n  the number of threads: a whole number, 0 (the default) or more.
%
%   Output
%     n, previous  double: the count in use (before the call, when setting).
%
%   Errors, tested in this order, each with its identifier:
%     at most one output                          (imu_log_readers:output_count)
%     at most one input: the number of threads     (imu_log_readers:input_count)
%     the number of threads should be a whole number, 0 or more
%                                                   (imu_log_readers:bad_option)
%
%   Example
%     old = imu_log_threads (1);   % one scan, as on a machine of one CPU
%     [imu, ts] = array_inertial_scan ('log.bin', uint8 (4));
%     imu_log_threads (old);
%
%   See also IMU_LOG_READ, IMU_LOG_PLAN, ARRAY_INERTIAL_SCAN.

% The help text above is all this file is for: the MEX file of the same name in
% this folder takes precedence, so the line below runs only when it is missing.
error ('imu_log_readers:not_built', '%s: %s is not built in %s; run build_readers in the source folder (or build with CMake) and add the folder with the MEX files to the path', mfilename, [mfilename '.' mexext], fileparts (mfilename ('fullpath')));
