% IMU log readers
% Version 0.2.0 22-Dec-2026
%
% Readers (MEX files: one log format each)
%   array_inertial_scan      - Read an inertial array log: six int16 values per IMU and frame.
%   array_thermal_scan       - Read a temperature array log: one int16 word per IMU and frame.
%   single_float_scan        - Read a single-unit log of six single-precision values per frame.
%   record14_scan            - Read a log of front-end records of fourteen int32 values.
%
% Companions for logs of any size (MEX files)
%   imu_log_info             - Survey a log as a reader would read it, without reading its data.
%   imu_log_guess            - Guess which readers, and which IMU counts, fit a log.
%   imu_log_read             - Read one part of a log, and where to go on from.
%   imu_log_index            - Index a log once, to read ranges of frames or time stamps fast.
%   imu_log_summary          - Exact per-channel statistics of a log, in one pass.
%   imu_log_envelope         - The exact envelope of a log in bins of frames, in one pass.
%   imu_log_plan             - Cut a log into exact parts of about a given size.
%   imu_log_threads          - The number of threads the readers read one log on.
%
% Written in m-code
%   imu_log_reader           - Read a log of any size part by part, as a datastore does.
%   unwrap_time_stamps       - Time stamps that keep counting through 32-bit wrap-arounds.
%   imu_log_plot             - A quick look at a log of any size, drawn from its exact envelope.
%   imu_log_describe         - Write, or read, the description of a log kept beside it.
%   imu_log_layout           - A call's inputs with the reader and IMU count its log's description gives.
%
% Datastores (imu_log_matlab_datastore in MATLAB only: it is not in the Octave package)
%   imu_log_datastore        - A datastore over one or many logs, read in exact planned parts.
%   imu_log_part_store       - The datastore of imu_log_datastore in Octave: planned parts of logs.
%   imu_log_matlab_datastore - The datastore of imu_log_datastore in MATLAB: tables of planned parts.
%   imu_log_part_columns     - A part's outputs as table columns: one row per frame.
%
% Building without CMake
%   build_readers            - Build the four log readers and their companions with this host's own mex command.
%
% help <name> documents each function: its call form, outputs, options and the
% identifiers of its errors. The MEX files and these help files lie in one folder
% (build/mex/ after a CMake build); without a MEX file, its name says how to build it.
