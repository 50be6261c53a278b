classdef imu_log_reader < handle
%IMU_LOG_READER  Read a log of any size part by part, as a datastore does.
%
%   r = imu_log_reader (filename, reader, imuCount, Name, Value, ...)
%   r = imu_log_reader (filename, reader, Name, Value, ...)
%   r = imu_log_reader (filename, Name, Value, ...)
%
%   Makes a reader object for the log FILENAME in the format of READER; a
%   call that names no reader, or an array reader without its IMU count, takes
%   them from the log's description (see imu_log_describe), as imu_log_layout
%   does, warning imu_log_readers:described_layout. Each
%   read (r) returns the next part of the log (imu_log_read from where the
%   last part stopped), so that a log far larger than memory is read with the
%   memory of one part. The parts joined frame by frame equal the reader's
%   outputs on the whole log, bit for bit. Nothing is printed. A part's
%   outputs take at most 64 MiB unless 'MaxFrames' or 'MaxBytes' says
%   otherwise, whatever the IMU count.
%
%   Inputs
%     filename  char: the log's path.
%     reader    char: 'array_inertial_scan', 'array_thermal_scan',
%               'single_float_scan' or 'record14_scan'.
%     imuCount  for the two array readers only: the number of IMUs, 0 to 255.
%   Options, names in any case, as imu_log_read takes them (but 'Start',
%   'Clock' and the ranges):
%     'MaxFrames'  frames per part: a whole number, 1 or more, or Inf;
%                  default Inf.
%     'MaxBytes'   bytes of outputs per part, at most (but one frame): a
%                  whole number, 1 or more, or Inf; default 67108864 (64 MiB)
%                  when neither it nor 'MaxFrames' is given, else Inf.
%     'Raw'        false leaves the raw records out; default true.
%     'Headers'    true adds headers, bytes 1 to 3 of each frame.
%     'Offsets'    true adds offsets, each frame's zero-based byte offset.
%     'TickRate'   ticks a second of the log's clock: adds seconds, each
%                  frame's time in seconds from the log's first frame.
%
%   Methods
%     hasdata (r)   true until a part has reached the end of the log.
%     read (r)      the next part: a struct as imu_log_read returns it (the
%                   reader's outputs by name, then headers and offsets when
%                   asked for, next, marks, done, first_frame,
%                   unwrapped_time_stamps, next_clock, and seconds with
%                   'TickRate'). Each part goes on from the clock of the one
%                   before (its next_clock), so its first_frame and
%                   unwrapped_time_stamps are those of the whole read: frame
%                   numbers from 1 over the whole log, stamps unwrapped from
%                   the log's first frame.
%     reset (r)     back to the start of the log.
%     progress (r)  the fraction of the log's bytes read so far, 0 to 1: the
%                   next part's start over the log's size as the last read
%                   found it (a log that grows is measured again by every
%                   read); 0 before the first read and after reset, 1 once
%                   the end has been reached.
%   Properties (read-only): FileName, Reader, ImuCount ([] for the readers
%   that take none), MaxFrames, MaxBytes.
%
%   Errors: the arguments are checked, and the log opened, when the object is
%   made, with imu_log_read's errors and identifiers (see help imu_log_read);
%   those of the object, made or read, begin "imu_log_reader: ". Besides
%   those:
%     Start is not one of its options: it reads the log from its start
%     Clock is not one of its options: it carries the clock from part to part
%     Frames, TimeStamps and Index are imu_log_read's options: it reads the
%     whole log                                    (imu_log_readers:bad_option)
%     no more data to read: the end of the log was reached; reset to read again
%                                                (imu_log_readers:no_more_data)
%
%   Example
%     r = imu_log_reader ('log.bin', 'array_inertial_scan', 4, 'Raw', false);
%     total = 0;
%     while (hasdata (r))
%       part = read (r);
%       total = total + sum (double (part.inertial), 2);
%       fprintf ('\r%3.0f %%', 100 * progress (r));
%     end
%
%   Plotting against time, part after part: every part's unwrapped stamps
%   (and seconds) count on through a wrap past 2^32 - 1 from where the part
%   before stopped (plotting double (part.time_stamps) would jump back to 0
%   there):
%     r = imu_log_reader ('log.bin', 'array_inertial_scan', 4, 'Raw', false, ...
%                         'TickRate', 1e6);
%     hold on;
%     while (hasdata (r))
%       part = read (r);
%       plot (part.seconds, double (part.inertial(1, :)));
%     end
%
%   See also IMU_LOG_READ, IMU_LOG_INFO, IMU_LOG_SUMMARY, UNWRAP_TIME_STAMPS.

  properties (SetAccess = private)
    FileName = '';
    Reader = '';
    ImuCount = [];
    MaxFrames = Inf;
    MaxBytes = Inf;
  end

  properties (Constant, Access = private)
    DefaultMaxBytes = 2^26;  % a part's outputs by default: memory that does not grow with N
  end

  properties (Access = private)
    Head = {};      % the reader and its IMU count, as imu_log_read takes them
    Options = {};   % the options, 'MaxFrames' always among them
    Bytes = 0;      % the log's size when the object was made
    Next = 0;       % where the next part starts
    Clock = [];     % the log's clock there: the last part's next_clock ([] at the start)
    Done = false;
  end

  methods
    function r = imu_log_reader (varargin)
      args = varargin;
      if (~isempty (args))
        % The log's description names the reader and its count where the call names none.
        try
          args = [args(1), imu_log_layout(args{:})];
        catch err
          error (err.identifier, '%s', regexprep (err.message, '^imu_log_layout: ', 'imu_log_reader: '));
        end
      end
      takes_count = numel (args) >= 2 && ischar (args{2}) ...
                    && any (strcmp (args{2}, {'array_inertial_scan', 'array_thermal_scan'}));
      % A number after the name of a reader that takes none stays in the head, so that
      % imu_log_read refuses it as it would in its own call, not as an option without a name.
      head = 2 + (takes_count || (numel (args) >= 3 && ~ischar (args{3})));
      options = args(min (head, numel (args))+1:end);
      names = options(1:2:end);
      for k = 1:numel (names)
        if (ischar (names{k}) && strcmpi (names{k}, 'Start'))
          error ('imu_log_readers:bad_option', ...
                 'imu_log_reader: Start is not one of its options: it reads the log from its start');
        end
        if (ischar (names{k}) && strcmpi (names{k}, 'Clock'))
          error ('imu_log_readers:bad_option', ...
                 'imu_log_reader: Clock is not one of its options: it carries the clock from part to part');
        end
        if (ischar (names{k}) && any (strcmpi (names{k}, {'Frames', 'TimeStamps', 'Index'})))
          error ('imu_log_readers:bad_option', ...
                 'imu_log_reader: Frames, TimeStamps and Index are imu_log_read''s options: it reads the whole log');
        end
        if (ischar (names{k}) && strcmpi (names{k}, 'MaxFrames') && 2 * k <= numel (options))
          r.MaxFrames = options{2 * k};
        end
        if (ischar (names{k}) && strcmpi (names{k}, 'MaxBytes') && 2 * k <= numel (options))
          r.MaxBytes = options{2 * k};
        end
      end
      if (~any (cellfun (@(n) ischar (n) && any (strcmpi (n, {'MaxFrames', 'MaxBytes'})), names)))
        r.MaxBytes = r.DefaultMaxBytes;
        options(end+1:end+2) = {'MaxBytes', r.MaxBytes};
      end
      % Every check imu_log_read makes, and the log opened once, without reading a frame: a part
      % that starts past any log's end. Too few inputs go as they are, for imu_log_read's error.
      probe = args;
      if (numel (args) >= head)
        probe = [args(1:head), {'Start', 2^62}, options];
      end
      read_part (probe);
      r.FileName = args{1};
      r.Reader = args{2};
      if (takes_count)
        r.ImuCount = args{3};
      end
      r.Head = args(2:head);
      r.Options = options;
    end

    function yes = hasdata (r)
      yes = ~r.Done;
    end

    function part = read (r)
      if (r.Done)
        error ('imu_log_readers:no_more_data', ...
               'imu_log_reader: no more data to read: the end of the log was reached; reset to read again');
      end
      clock = {};
      if (r.Next > 0)
        clock = {'Clock', r.Clock};
      end
      part = read_part ([{r.FileName}, r.Head, {'Start', r.Next}, clock, r.Options]);
      r.Next = part.next;
      r.Clock = part.next_clock;
      r.Done = part.done;
      r.Bytes = log_bytes (r.FileName);
    end

    function reset (r)
      r.Next = 0;
      r.Clock = [];
      r.Done = false;
      r.Bytes = 0;
    end

    function fraction = progress (r)
      if (r.Done)
        fraction = 1;
      elseif (r.Bytes > 0)
        fraction = min (1, r.Next / r.Bytes);
      else
        fraction = 0;
      end
    end
  end
end

% A part as imu_log_read reads it, its errors under this function's name: the object's errors
% say imu_log_reader, whether the object is being made or read.
function part = read_part (args)
  try
    part = imu_log_read (args{:});
  catch err
    message = err.message;
    prefix = 'imu_log_read: ';
    if (strncmp (message, prefix, numel (prefix)))
      message = ['imu_log_reader: ' message(numel (prefix) + 1:end)];
    end
    error (err.identifier, '%s', message);
  end
end

% The log's size in bytes, 0 where it cannot be told. Measured after every read, as the log may
% grow, through the file itself: dir would take the name as a pattern, and a log named b*.bin
% beside bx.bin would match both.
function bytes = log_bytes (name)
  bytes = 0;
  fid = fopen (name, 'r');
  if (fid < 0)
    return;
  end
  if (fseek (fid, 0, 'eof') == 0)
    bytes = max (0, ftell (fid));
  end
  fclose (fid);
end
