function ds = imu_log_datastore (files, varargin)
%IMU_LOG_DATASTORE  A datastore over one or many logs, read in exact planned parts.
%
%   ds = imu_log_datastore (files, reader, imuCount, Name, Value, ...)
%   ds = imu_log_datastore (files, reader, Name, Value, ...)
%   ds = imu_log_datastore (files, Name, Value, ...)
%
%   Plans every log in FILES with imu_log_plan (parts of about 'PartBytes'
%   bytes, each starting where the reader's own scan stands) and reads them
%   part by part with imu_log_read ('Start', 'Stop' and 'Clock' of the part).
%   Every frame of every log is read exactly once, in order, and the marks add
%   up to the readers'. Each part is on its log's clock, whichever worker reads
%   it in whatever order: its first_frame and unwrapped_time_stamps (and
%   seconds) are those of the whole read of its log. The datastore holds only
%   plain properties (the file names, made full paths against the current
%   folder when it is made, the reader, the options and the list of parts),
%   so it travels to the workers of a parallel pool as it is, and each worker
%   opens the logs itself, wherever its current folder is; the plan is made
%   when the datastore is, in the calling process, on imu_log_threads
%   threads.
%
%   Inputs
%     files     char (one log) or a cell array of char: the logs, in order.
%     reader    char: 'array_inertial_scan', 'array_thermal_scan',
%               'single_float_scan' or 'record14_scan'.
%     imuCount  for the two array readers only: the number of IMUs, 0 to 255.
%               A call that names no reader, or an array reader without its
%               count, takes them from the first log's description (see
%               imu_log_describe), as imu_log_layout does, warning
%               imu_log_readers:described_layout; every log is read so.
%   Options, names in any case:
%     'PartBytes'  about this many bytes per part; default 64 MiB.
%     'Raw', 'Headers', 'Offsets', 'TickRate'  as imu_log_read takes them.
%     'Threads'    every read of the datastore runs on this many threads (as
%                  imu_log_threads takes them: 0 for every usable CPU), on a
%                  pool's workers too, and leaves the session's setting as it
%                  was; default: imu_log_threads as it stands where the read
%                  runs (in MATLAB, on a pool's worker, that worker's share:
%                  see help imu_log_matlab_datastore).
%
%   Methods
%     hasdata (ds)             true while a part is left to read.
%     [data, info] = read (ds) the next part: in Octave, the struct
%                              imu_log_read returns; in MATLAB, a table with
%                              one row per frame (see below). info: Filename,
%                              FileIndex, Start, Stop, Frames, Marks,
%                              FirstFrame.
%     reset (ds)               back to the first part.
%     progress (ds)            the fraction of the parts read, 0 to 1.
%     preview (ds)             the first 8 frames of the first part.
%     readall (ds)             every part joined (the datastore's position
%                              unchanged); in MATLAB readall (ds, Name,
%                              Value) passes 'UseParallel' to
%                              matlab.io.Datastore's readall. With no parts
%                              (no logs, or a partition of none), preview and
%                              readall give a part (a table in MATLAB) of no
%                              frames with the outputs of a real read.
%     numpartitions (ds)       the number of parts, the most partitions there
%                              can be.
%     numpartitions (ds, pool) in MATLAB, Partitionable's own, sealed there:
%                              min (maxpartitions (ds), 3 * pool.NumWorkers);
%                              in Octave, the number of parts.
%     partition (ds, n, i)     the i-th of n datastores over consecutive
%                              parts, which together read every part once.
%
%   In MATLAB this returns an imu_log_matlab_datastore, a subclass of
%   matlab.io.Datastore and matlab.io.datastore.Partitionable whose read
%   returns a table (struct2table of imu_log_part_columns of the part: the
%   reader's outputs, one row per frame, the raw records one row of 12N + 4,
%   2N + 4 or 28 bytes per frame, then unwrapped_time_stamps and seconds
%   where the part has them; the table's Properties.UserData holds
%   first_frame and next_clock), so that tall (ds) and the parfor pattern
%   below work. In Octave, which has
%   neither those classes nor tables, it returns an imu_log_part_store, a
%   handle class with the same methods, whose read returns the part struct.
%   What was run here, in Octave: the Octave datastore, its methods, the
%   parfor pattern (which Octave runs as a for loop), a datastore of relative
%   names read after the current folder changed, 'Threads', and
%   imu_log_part_columns (the MATLAB table's columns) for every reader and
%   option, parts full and empty. What could not be: MATLAB's base classes,
%   tables, tall arrays and a parallel pool; the MATLAB class is written to
%   MATLAB's documentation of those.
%
%   Example: the frames of every part, each read once (as it stands, in
%   Octave, where parfor runs as a for loop, and in MATLAB)
%     ds = imu_log_datastore ({'a.bin', 'b.bin'}, 'array_inertial_scan', 4, ...
%                             'PartBytes', 2^28);
%     frames = zeros (1, numpartitions (ds));
%     parfor k = 1:numpartitions (ds)
%       sub = partition (ds, numpartitions (ds), k);
%       while hasdata (sub)
%         part = read (sub);
%         frames(k) = frames(k) + numel (part.time_stamps);
%       end
%     end
%
%   MATLAB with Parallel Computing Toolbox adds the pool: n = numpartitions
%   (ds, gcp) is min (maxpartitions (ds), 3 * NumWorkers), a few partitions a
%   worker, each a run of consecutive parts; then parfor k = 1:n with
%   partition (ds, n, k) still reads every frame once. On a cluster the
%   workers must open the logs under the same full paths as the client (a
%   shared file system) and have the class files and the MEX files on their
%   path. Octave has no gcp.
%
%   See also IMU_LOG_PLAN, IMU_LOG_READ, IMU_LOG_READER, IMU_LOG_THREADS,
%   IMU_LOG_PART_COLUMNS.

  if (exist ('OCTAVE_VERSION', 'builtin'))
    ds = imu_log_part_store (files, varargin{:});
  else
    ds = imu_log_matlab_datastore (files, varargin{:});
  end
end
