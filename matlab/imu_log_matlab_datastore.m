classdef imu_log_matlab_datastore < matlab.io.Datastore & matlab.io.datastore.Partitionable
%IMU_LOG_MATLAB_DATASTORE  The datastore of imu_log_datastore in MATLAB: tables of planned parts.
%
%   ds = imu_log_matlab_datastore (files, reader, imuCount, Name, Value, ...)
%
%   A subclass of matlab.io.Datastore and matlab.io.datastore.Partitionable
%   over the parts imu_log_plan makes of each log. read returns a table with
%   one row per frame, whose variables are the reader's outputs (time_stamps a
%   column; the raw records of array_thermal_scan one row of 2N + 4 bytes per
%   frame) and the part's whole-log unwrapped_time_stamps (and seconds with
%   'TickRate'), with first_frame and next_clock in Properties.UserData, so
%   tall (ds) works, and partition gives the parfor pattern of
%   imu_log_datastore. numpartitions (ds) is the number of parts
%   (maxpartitions); numpartitions (ds, gcp) is Partitionable's own,
%   min (maxpartitions (ds), 3 * NumWorkers). It holds plain properties only
%   (those of imu_log_part_store), so copies travel to a pool's workers.
%
%   Written to MATLAB's documentation of its datastore classes; MATLAB is not
%   available where this project is tested (Octave is), so this class, tall
%   and the pool have not been run. See help imu_log_datastore.
%
%   See also IMU_LOG_DATASTORE, IMU_LOG_PART_STORE, IMU_LOG_PLAN.

  properties (SetAccess = private)
    Files = {};
    Reader = '';
    ImuCount = [];
    PartBytes = 64 * 2^20;
    ReadOptions = {};
    Parts = struct ('file', {}, 'start', {}, 'stop', {}, 'frames', {}, 'marks', {}, ...
                    'first_frame', {}, 'clock', {});
    NextPart = 1;
  end

  methods
    function ds = imu_log_matlab_datastore (files, reader, varargin)
      if (nargin == 0)
        return;
      end
      [ds.Files, ds.Reader, ds.ImuCount, ds.PartBytes, ds.ReadOptions] = ...
          imu_log_part_store.arguments (files, reader, varargin{:});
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
        data = table ();
        return;
      end
      data = ds.read_part (1, 8);
    end

    function data = readall (ds, varargin)
      tables = cell (numel (ds.Parts), 1);
      for k = 1:numel (ds.Parts)
        tables{k} = ds.read_part (k, Inf);
      end
      data = vertcat (tables{:});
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
      [part, info] = imu_log_part_store.read_planned (ds, k, max_frames);
      data = imu_log_matlab_datastore.part_table (part, ds.Reader, ds.ImuCount);
      info.Frames = height (data);  % the rows of this table, of a preview too
    end
  end

  methods (Static, Access = private)
    function t = part_table (part, reader, count)
      % One row per frame: each output with its frames along the rows; the part's place on
      % the log's clock in UserData. record14_scan's frames have no stamps, so its parts' empty
      % unwrapped_time_stamps are left out; every other output stays.
      names = setdiff (fieldnames (part), {'next', 'marks', 'done', 'first_frame', 'next_clock'}, ...
                       'stable');
      frames = size (part.(names{1}), 2);  % the first output is a matrix of one column a frame
      keep = true (1, numel (names));
      columns = cell (1, numel (names));
      for f = 1:numel (names)
        v = part.(names{f});
        if (strcmp (reader, 'array_thermal_scan') && strcmp (names{f}, 'raw'))
          v = reshape (v, 2 * double (count) + 4, frames);
        end
        keep(f) = ~(strcmp (reader, 'record14_scan') && strcmp (names{f}, 'unwrapped_time_stamps'));
        columns{f} = v.';
      end
      t = table (columns{keep}, 'VariableNames', names(keep));
      t.Properties.UserData = struct ('first_frame', part.first_frame, ...
                                      'next_clock', part.next_clock);
    end
  end
end
