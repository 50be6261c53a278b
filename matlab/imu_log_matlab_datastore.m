classdef imu_log_matlab_datastore < matlab.io.Datastore & matlab.io.datastore.Partitionable
%IMU_LOG_MATLAB_DATASTORE  The datastore of imu_log_datastore in MATLAB: tables of planned parts.
%
%   ds = imu_log_matlab_datastore (files, reader, imuCount, Name, Value, ...)
%   ds = imu_log_matlab_datastore (files, Name, Value, ...)
%
%   Without a reader, or with an array reader and no count, the first log's
%   description gives them, as imu_log_datastore says.
%
%   A subclass of matlab.io.Datastore and matlab.io.datastore.Partitionable
%   over the parts imu_log_plan makes of each log, with the options of
%   imu_log_datastore ('PartBytes', 'Raw', 'Headers', 'Offsets', 'TickRate',
%   'Threads'). read returns a table with one row per frame, struct2table of
%   imu_log_part_columns of the part: the reader's outputs (time_stamps a
%   column; raw one row of 12N + 4, 2N + 4 or 28 bytes a frame), headers and
%   offsets when asked, and the part's whole-log unwrapped_time_stamps (and
%   seconds with 'TickRate'), with first_frame and next_clock in
%   Properties.UserData, so tall (ds) works, and partition gives the parfor
%   pattern of imu_log_datastore. preview and readall of a datastore without
%   parts (of no logs, or a partition of none) return a table of the same variables and
%   classes with no rows. readall (ds, Name, Value) passes its options
%   ('UseParallel') to matlab.io.Datastore's readall.
%
%   numpartitions (ds) is the number of parts (maxpartitions (ds)).
%   numpartitions (ds, pool) is Partitionable's own, sealed there: min
%   (maxpartitions (ds), 3 * pool.NumWorkers), a few runs of consecutive parts
%   a worker; partition (ds, n, k) for k = 1:n reads every frame once for any
%   such n.
%
%   On a cluster. The file names are made full paths when the datastore is
%   made (against the current folder), so a worker in another folder opens
%   the same logs; the workers must see the logs under those same paths (a
%   shared file system), and have this class, imu_log_part_store,
%   imu_log_part_columns and the MEX files (imu_log_read, imu_log_plan,
%   imu_log_threads) on their path (addpath, or the pool's AttachedFiles or
%   AdditionalPaths). The datastore holds plain properties only, so copies
%   travel to the workers as they are. Use a pool of processes (parpool
%   ('Processes') or a cluster's): the thread setting is the process's, and
%   MATLAB's thread-based pools take numpartitions of built-in datastores
%   only.
%
%   Threads. Each read runs on 'Threads' threads when that option is given
%   (0: every CPU a process may use), on the workers too. Without it, a read
%   on a pool's worker takes that worker's share of the CPUs: CPUs / NumWorkers
%   of the pool open (gcp ('nocreate')) when the datastore was made, or else
%   the worker's maxNumCompThreads (the cluster's NumThreads, 1 by default),
%   so that W workers do not start W times every CPU; a read in the client
%   takes imu_log_threads threads.
%
%   Written to MATLAB's documentation of its datastore classes, tables,
%   getCurrentWorker and gcp; MATLAB is not available where this project is
%   tested (Octave is), so this class, tall and the pool have not been run.
%   What was run, in Octave: imu_log_part_columns for every reader, with and
%   without the raw records, headers and offsets, full parts and empty ones;
%   the full paths, a store made from relative names reading every frame after
%   the current folder changed; the 'Threads' option and the thread share;
%   and the Octave datastore, imu_log_part_store, whose bookkeeping this class
%   shares. See help imu_log_datastore.
%
%   See also IMU_LOG_DATASTORE, IMU_LOG_PART_STORE, IMU_LOG_PART_COLUMNS, IMU_LOG_PLAN.

  properties (SetAccess = private)
    Files = {};
    Reader = '';
    ImuCount = [];
    PartBytes = 64 * 2^20;
    ReadOptions = {};
    Threads = [];        % the 'Threads' option: [] when not given
    WorkerThreads = [];  % a worker's share of the CPUs, from the pool open when it was made
    Parts = struct ('file', {}, 'start', {}, 'stop', {}, 'frames', {}, 'marks', {}, ...
                    'first_frame', {}, 'clock', {});
    NextPart = 1;
  end

  methods
    function ds = imu_log_matlab_datastore (files, varargin)
      if (nargin == 0)
        return;
      end
      [ds.Files, ds.Reader, ds.ImuCount, ds.PartBytes, ds.ReadOptions, ds.Threads] = ...
          imu_log_part_store.arguments (files, varargin{:});
      ds.WorkerThreads = imu_log_matlab_datastore.pool_share ();
      ds.Parts = imu_log_part_store.plan (ds.Files, imu_log_part_store.head (ds), ds.PartBytes);
    end

    function yes = hasdata (ds)
      yes = ds.NextPart <= numel (ds.Parts);
    end

    function [data, info] = read (ds)
      [data, info] = ds.read_part (imu_log_part_store.next_part (ds), Inf);
      ds.NextPart = ds.NextPart + 1;
    end

    function reset (ds)
      ds.NextPart = 1;
    end

    function fraction = progress (ds)
      fraction = imu_log_part_store.fraction_read (ds);
    end

    function data = preview (ds)
      if (isempty (ds.Parts))
        data = ds.empty_table ();
        return;
      end
      data = ds.read_part (1, 8);
    end

    function data = readall (ds, varargin)
      % The base class's readall (on a copy, reset; 'UseParallel' and its checks), and with no
      % parts the table of no rows that preview gives.
      data = readall@matlab.io.Datastore (ds, varargin{:});
      if (isempty (ds.Parts))
        data = ds.empty_table ();
      end
    end

    function sub = partition (ds, n, index)
      sub = copy (ds);
      sub.Parts = ds.Parts(imu_log_part_store.share (numel (ds.Parts), n, index));
      sub.NextPart = 1;
    end
  end

  methods (Access = protected)
    function n = maxpartitions (ds)
      n = numel (ds.Parts);
    end
  end

  methods (Access = private)
    function [data, info] = read_part (ds, k, max_frames)
      [part, info] = imu_log_part_store.read_planned (ds, k, max_frames, ds.read_threads ());
      data = imu_log_matlab_datastore.part_table (part, ds.Reader, ds.ImuCount);
      info.Frames = height (data);  % the rows of this table, of a preview too
    end

    function t = empty_table (ds)
      % The variables of a read, with no rows.
      t = imu_log_matlab_datastore.part_table (imu_log_part_store.empty_part (ds), ds.Reader, ...
                                               ds.ImuCount);
    end

    function n = read_threads (ds)
      % The threads of a read here: the 'Threads' option; on a pool's worker its share of the
      % CPUs; [] (imu_log_threads as it stands) in the client.
      n = ds.Threads;
      if (isempty (n) && imu_log_matlab_datastore.on_worker ())
        n = ds.WorkerThreads;
        if (isempty (n))
          n = maxNumCompThreads ();
        end
      end
    end
  end

  methods (Static, Access = private)
    function t = part_table (part, reader, count)
      % One row per frame (imu_log_part_columns); the part's place on the log's clock in
      % UserData.
      t = struct2table (imu_log_part_columns (part, reader, count));
      t.Properties.UserData = struct ('first_frame', part.first_frame, ...
                                      'next_clock', part.next_clock);
    end

    function n = pool_share ()
      % A worker's share of this machine's CPUs in the pool open now, or [] without one (or
      % without Parallel Computing Toolbox).
      n = [];
      if (exist ('gcp', 'file') ~= 2)
        return;
      end
      pool = gcp ('nocreate');
      if (~isempty (pool))
        n = imu_log_part_store.thread_share (imu_log_threads (), pool.NumWorkers);
      end
    end

    function yes = on_worker ()
      yes = exist ('getCurrentWorker', 'file') == 2 && ~isempty (getCurrentWorker ());
    end
  end
end
