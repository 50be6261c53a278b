classdef imu_log_part_store < handle
%IMU_LOG_PART_STORE  The datastore of imu_log_datastore in Octave: planned parts of logs.
%
%   ds = imu_log_part_store (files, reader, imuCount, Name, Value, ...)
%   ds = imu_log_part_store (files, Name, Value, ...)
%
%   Without a reader, or with an array reader and no count, the first log's
%   description gives them, as imu_log_datastore says.
%
%   A handle class holding plain properties only: Files (full paths),
%   Reader, ImuCount, PartBytes, ReadOptions, Threads and Parts (a struct
%   array with the fields file, start, stop, frames, marks, first_frame and
%   clock, one element per planned part, as imu_log_plan gives them), and the
%   index of the next part. Its methods are those of imu_log_datastore: see
%   help imu_log_datastore. read returns the struct imu_log_read returns, on
%   the log's clock; preview and readall of a store without parts (of no
%   logs, or a partition of none) return a part of no frames with the fields
%   of a real one.
%
%   See also IMU_LOG_DATASTORE, IMU_LOG_PLAN, IMU_LOG_READ.

  properties (SetAccess = private)
    Files = {};
    Reader = '';
    ImuCount = [];
    PartBytes = 64 * 2^20;
    ReadOptions = {};
    Threads = [];
    Parts = struct ('file', {}, 'start', {}, 'stop', {}, 'frames', {}, 'marks', {}, ...
                    'first_frame', {}, 'clock', {});
    NextPart = 1;
  end

  methods
    function ds = imu_log_part_store (files, varargin)
      if (nargin == 0)
        return;  % an empty store, for partition to fill
      end
      [ds.Files, ds.Reader, ds.ImuCount, ds.PartBytes, ds.ReadOptions, ds.Threads] = ...
          imu_log_part_store.arguments (files, varargin{:});
      ds.Parts = imu_log_part_store.plan (ds.Files, imu_log_part_store.head (ds), ds.PartBytes);
    end

    function yes = hasdata (ds)
      yes = ds.NextPart <= numel (ds.Parts);
    end

    function [data, info] = read (ds)
      [data, info] = ds.read_part (imu_log_part_store.next_part (ds));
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
        data = imu_log_part_store.empty_part (ds);
        return;
      end
      data = imu_log_part_store.read_planned (ds, 1, 8);
    end

    function data = readall (ds)
      parts = cell (1, numel (ds.Parts));
      for k = 1:numel (ds.Parts)
        [parts{k}, ~] = ds.read_part (k);
      end
      if (isempty (parts))
        data = imu_log_part_store.empty_part (ds);
        return;
      end
      data = imu_log_part_store.join (parts);
    end

    function n = numpartitions (ds, varargin)
      n = numel (ds.Parts);
    end

    function sub = partition (ds, n, i)
      parts = imu_log_part_store.share (numel (ds.Parts), n, i);
      sub = imu_log_part_store ();
      sub.Files = ds.Files;
      sub.Reader = ds.Reader;
      sub.ImuCount = ds.ImuCount;
      sub.PartBytes = ds.PartBytes;
      sub.ReadOptions = ds.ReadOptions;
      sub.Threads = ds.Threads;
      sub.Parts = ds.Parts(parts);
    end

    function [data, info] = read_part (ds, k)
      [data, info] = imu_log_part_store.read_planned (ds, k, Inf);
    end
  end

  % The bookkeeping of both datastores, this one and imu_log_matlab_datastore, which hold the
  % same properties: each reads them from the store it is given and sets none, so that either
  % class keeps its own state.
  methods (Static)
    function k = next_part (ds)
      % The part read would read next; an error once every part was read.
      if (ds.NextPart > numel (ds.Parts))
        error ('imu_log_readers:no_more_data', ...
               'imu_log_datastore: no more data to read: every part was read; reset to read again');
      end
      k = ds.NextPart;
    end

    function fraction = fraction_read (ds)
      % The share of the parts read: 1 for a store of none.
      if (isempty (ds.Parts))
        fraction = 1;
      else
        fraction = (ds.NextPart - 1) / numel (ds.Parts);
      end
    end

    function [part, info] = read_planned (ds, k, max_frames, threads)
      % Part k as imu_log_read returns it, at most max_frames frames of it, read on THREADS
      % threads (default the store's Threads), and the info of a datastore's read about it.
      if (nargin < 4)
        threads = ds.Threads;
      end
      p = ds.Parts(k);
      h = imu_log_part_store.head (ds);
      part = imu_log_part_store.on_threads (threads, @() imu_log_read (ds.Files{p.file}, ...
          h{:}, 'Start', p.start, 'Stop', p.stop, 'Clock', p.clock, 'MaxFrames', max_frames, ...
          ds.ReadOptions{:}));
      info = struct ('Filename', ds.Files{p.file}, 'FileIndex', p.file, 'Start', p.start, ...
                     'Stop', p.stop, 'Frames', p.frames, 'Marks', part.marks, ...
                     'FirstFrame', p.first_frame);
    end

    function part = empty_part (ds)
      % A part of no frames read with the store's options: the outputs of a real read, each with
      % zero frames, as the reader makes them. From the store's first log, or for a store of no
      % logs from an empty file of its own.
      h = imu_log_part_store.head (ds);
      if (~isempty (ds.Files))
        part = imu_log_read (ds.Files{1}, h{:}, 'Stop', 0, ds.ReadOptions{:});
        return;
      end
      path = [tempname() '.bin'];
      fclose (fopen (path, 'w'));
      try
        part = imu_log_read (path, h{:}, 'Stop', 0, ds.ReadOptions{:});
      catch err
        delete (path);
        rethrow (err);
      end
      delete (path);
    end

    function value = on_threads (threads, call)
      % call () run with imu_log_threads set to THREADS ([]: as the session has it), and the
      % session's setting (its environment variable) as it was afterwards, on errors too.
      if (isempty (threads))
        value = call ();
        return;
      end
      before = getenv ('IMU_LOG_THREADS');
      imu_log_threads (threads);
      try
        value = call ();
      catch err
        imu_log_part_store.restore_threads (before);
        rethrow (err);
      end
      imu_log_part_store.restore_threads (before);
    end

    function restore_threads (before)
      % Puts back the thread setting ON_THREADS found: the default where none was set.
      if (isempty (before))
        imu_log_threads (0);
      else
        setenv ('IMU_LOG_THREADS', before);
      end
    end

    function n = thread_share (cpus, workers)
      % The threads of one of WORKERS processes that share CPUS: at least one.
      n = max (1, floor (cpus / max (1, workers)));
    end

    function files = full_names (files)
      % Each name as a full path, against the current folder when it is not one already, so
      % that a worker in another folder opens the same log.
      for k = 1:numel (files)
        name = files{k};
        rooted = ~isempty (regexp (name, '^([/\\]|[A-Za-z]:[/\\])', 'once'));
        if (~rooted)
          files{k} = fullfile (pwd (), name);
        end
      end
    end

    function h = head (ds)
      % The reader and its IMU count, as imu_log_read and imu_log_plan take them.
      h = [{ds.Reader}, num2cell(ds.ImuCount)];
    end

    function [files, reader, count, part_bytes, options, threads] = ...
          arguments (files, varargin)
      % The checked arguments of a datastore: files as a row of full paths, the reader, its
      % IMU count ([] for none), the part size, imu_log_read's options and the threads of each
      % read ([] for the session's setting). A call that names no reader, or an array reader
      % without its count, takes them from the first log's description.
      if (ischar (files))
        files = {files};
      end
      if (~iscellstr (files))
        error ('imu_log_readers:file_name', ...
               'imu_log_datastore: files should be a file name or a cell array of file names');
      end
      files = imu_log_part_store.full_names (files(:)');
      args = varargin;
      if (~isempty (files))
        try
          args = imu_log_layout (files{1}, args{:});
        catch err
          error (err.identifier, '%s', regexprep (err.message, '^imu_log_layout: ', 'imu_log_datastore: '));
        end
      end
      reader = [];
      if (~isempty (args))
        reader = args{1};
        args = args(2:end);
      end
      if (~ischar (reader))
        error ('imu_log_readers:unknown_reader', ...
               'imu_log_datastore: the reader should be one of array_inertial_scan, array_thermal_scan, single_float_scan, record14_scan');
      end
      count = [];
      if (any (strcmp (reader, {'array_inertial_scan', 'array_thermal_scan'})) && ~isempty (args) ...
          && ~ischar (args{1}))
        count = args{1};
        args = args(2:end);
      end
      part_bytes = 64 * 2^20;
      options = {};
      threads = [];
      if (mod (numel (args), 2) ~= 0)
        error ('imu_log_readers:bad_option', 'imu_log_datastore: options should come in name-value pairs');
      end
      for k = 1:2:numel (args)
        if (ischar (args{k}) && strcmpi (args{k}, 'PartBytes'))
          part_bytes = args{k + 1};
        elseif (ischar (args{k}) && any (strcmpi (args{k}, {'Raw', 'Headers', 'Offsets', 'TickRate'})))
          options(end+1:end+2) = args(k:k+1);
        elseif (ischar (args{k}) && strcmpi (args{k}, 'Threads'))
          threads = args{k + 1};
          imu_log_part_store.on_threads (threads, @() []);  % imu_log_threads checks the count
        else
          error ('imu_log_readers:bad_option', ...
                 'imu_log_datastore: unknown option: the options are PartBytes, Raw, Headers, Offsets, TickRate and Threads');
        end
      end
    end

    function parts = plan (files, head, part_bytes)
      % Every log's plan, one after the other: the parts as a struct array, each with the
      % log's clock at its start, which its read goes on from.
      parts = struct ('file', {}, 'start', {}, 'stop', {}, 'frames', {}, 'marks', {}, ...
                      'first_frame', {}, 'clock', {});
      for f = 1:numel (files)
        plan = imu_log_plan (files{f}, head{:}, 'PartBytes', part_bytes);
        for k = 1:numel (plan)
          parts(end+1) = struct ('file', f, 'start', plan(k).start, 'stop', plan(k).stop, ...
                                 'frames', plan(k).frames, 'marks', plan(k).marks, ...
                                 'first_frame', plan(k).first_frame, 'clock', plan(k).clock);
        end
      end
    end

    function parts = share (count, n, i)
      % The i-th of n runs of consecutive parts of count, as even as can be.
      if (~isscalar (n) || n < 1 || n ~= fix (n) || ~isscalar (i) || i < 1 || i > n || i ~= fix (i))
        error ('imu_log_readers:bad_option', ...
               'imu_log_datastore: partition needs a whole n, 1 or more, and i from 1 to n');
      end
      parts = floor ((i - 1) * count / n) + 1:floor (i * count / n);
    end

    function data = join (parts)
      % Parts joined frame by frame: every output along its frames, the marks added up, where
      % the first one starts on the clock, and where the last one stopped.
      if (isempty (parts))
        data = struct ();
        return;
      end
      data = parts{1};
      names = fieldnames (data);
      for k = 2:numel (parts)
        for f = 1:numel (names)
          name = names{f};
          switch (name)
            case 'marks'
              data.marks = data.marks + parts{k}.marks;
            case {'next', 'done', 'next_clock'}
              data.(name) = parts{k}.(name);
            case 'first_frame'
              % the first part's
            otherwise
              data.(name) = [data.(name), parts{k}.(name)];
          end
        end
      end
    end
  end
end
