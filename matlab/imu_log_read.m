function varargout = imu_log_read (varargin)
%IMU_LOG_READ  Read one part of a log, and where to go on from.
%
%   part = imu_log_read (filename, reader, imuCount, Name, Value, ...)
%   part = imu_log_read (filename, reader, Name, Value, ...)
%
%   Reads the log FILENAME as READER would, from the byte 'Start' on, and stops
%   after 'MaxFrames' accepted frames or at the end of the log. A part takes
%   only its own outputs and a small fixed buffer, so a log of any size can be
%   read a part at a time: start at 0, pass each part's next as the next
%   'Start' until done is true, and the parts joined frame by frame equal the
%   reader's outputs on the whole log, bit for bit, and their marks add up to
%   the reader's. Nothing is printed. The scan runs on imu_log_threads threads.
%
%   Inputs
%     filename  char: the log's path.
%     reader    char: 'array_inertial_scan', 'array_thermal_scan',
%               'single_float_scan' or 'record14_scan'.
%     imuCount  for the two array readers only: the number of IMUs, 0 to 255,
%               as any real whole-number scalar (4 works as uint8(4) does).
%   Options, names in any case:
%     'Start'      zero-based byte offset where the scan begins, a whole
%                  number from 0 to 2^63 - 1 (larger ones are refused, not
%                  clamped); default 0.
%     'Stop'       keep only frames that start before this offset: the read
%                  of one range of imu_log_plan; Inf (the default) for none.
%                  A part that reaches it is done.
%     'MaxFrames'  stop after this many accepted frames: a whole number, 1 or
%                  more, or Inf (the default).
%     'Raw'        false leaves the raw records out; default true.
%     'Headers'    true adds headers; default false.
%     'Offsets'    true adds offsets; default false.
%     'MaxBytes'   stop before the part's outputs take more than this many
%                  bytes (offsets included, whatever the IMU count): a whole
%                  number, 1 or more, or Inf (the default). A part holds at
%                  least one frame, even one larger than MaxBytes. The
%                  unwrapped stamps and seconds (8 bytes a frame each) come
%                  on top.
%     'Clock'      the log's clock at 'Start': the next_clock of the part
%                  that stopped there, or the clock of a planned part
%                  (imu_log_plan). The part's first_frame and
%                  unwrapped_time_stamps are then those of the whole read.
%                  Not needed at 'Start' 0; without it (and without 'Index')
%                  a part from anywhere else does not know them.
%     'TickRate'   ticks a second of the log's clock, a positive finite
%                  number: adds seconds.
%   Ranges, instead of 'Start', 'MaxFrames' and 'MaxBytes':
%     'Frames'      [first last]: accepted frames first to last, counted
%                   from 1 as the whole read's columns, both included (last
%                   may be Inf); exactly the columns first:last of a whole
%                   read.
%     'TimeStamps'  [t0 t1]: every frame whose unwrapped time stamp t (as
%                   unwrap_time_stamps gives it on the whole read's
%                   time_stamps) has t0 <= t <= t1, wherever it stands, so
%                   a log whose stamps step back loses none; exactly the
%                   columns of a whole read where t0 <= t & t <= t1.
%     'Index'       an index from imu_log_index, or the name of a file it
%                   saved: the range is read from the blocks that hold it.
%                   Without it, an index is built for the call (one pass).
%                   With 'Start' instead of a range, it gives the clock at
%                   'Start' when that is the start of one of its blocks
%                   (idx.blocks(:, 2)), as 'Clock' would.
%
%   Output: a 1 x 1 struct with, in this order
%     the reader's outputs under the names its help gives them, of its
%     classes and shapes for the part's K frames: inertial, time_stamps, raw
%     (array_inertial_scan, single_float_scan); temperatures, time_stamps, raw
%     (array_thermal_scan); records (record14_scan)
%     headers  uint8, 3 x K: bytes 1 to 3 of each frame (when asked for).
%     offsets  double, 1 x K: each frame's zero-based byte offset (when asked
%              for).
%     next     double: the offset of the candidate where the scan stopped, to
%              pass as the next 'Start'.
%     marks    double: candidates rejected in this part (in a range: between
%              its first and last frames).
%     done     logical: true once the scan has reached the end of the log.
%     first_frame  double: the number of the part's first frame in the whole
%              read, counted from 1 (a frame range's first; the next frame's
%              for an empty part); NaN where the part does not know it.
%     unwrapped_time_stamps  int64, 1 x K: the frames' time stamps unwrapped
%              from the log's first frame, exactly as unwrap_time_stamps
%              gives them on the whole read's time_stamps, whichever part
%              they are read in; 1 x 0 for record14_scan, whose frames have
%              no stamps, and where first_frame is NaN.
%     next_clock  struct: the log's clock at next, to pass as the next
%              'Clock' with next as 'Start': frame (double, first_frame of
%              the part there; NaN where not known), last_unwrapped (int64:
%              the unwrapped stamp the next step starts from; empty without
%              one) and origin (int64: the log's first unwrapped stamp, where
%              seconds count from; empty before it). Not known after a time
%              stamp range, whose frames need not follow one another.
%     seconds  double, 1 x K (with 'TickRate'): the frames' time from the
%              log's first frame, (unwrapped stamp - origin) / TickRate;
%              1 x 0 where unwrapped_time_stamps is.
%   A 'Start' at or past the end gives an empty part (the usual rows x 0)
%   with done true.
%
%   Errors, tested in this order, each with its identifier:
%     at most one output                          (imu_log_readers:output_count)
%     the file name and a reader's name are required
%                                                 (imu_log_readers:input_count)
%     input should be a string containing file name  (imu_log_readers:file_name)
%     the reader should be one of array_inertial_scan, array_thermal_scan,
%     single_float_scan, record14_scan          (imu_log_readers:unknown_reader)
%     the array readers need the number of IMUs after the reader's name
%     single_float_scan and record14_scan take no number of IMUs
%                                                 (imu_log_readers:input_count)
%     the number of IMUs should be a whole number from 0 to 255
%                                                   (imu_log_readers:imu_count)
%     options should come in name-value pairs
%     unknown option: the options are Start, Stop, MaxFrames, MaxBytes, Raw,
%     Headers, Offsets, Frames, TimeStamps, Index, Clock and TickRate
%     Start should be a whole number of bytes from 0 to 2^63 - 1
%     Stop should be a whole number of bytes, 0 or more, or Inf
%     MaxFrames should be a whole number, 1 or more, or Inf
%     Raw should be true or false
%     Headers should be true or false
%     Offsets should be true or false
%     MaxBytes should be a whole number of bytes, 1 or more, or Inf
%     TickRate should be a positive finite number of ticks a second
%     Clock should be a part's next_clock or a planned part's clock: a
%     struct with frame, last_unwrapped and origin
%     Frames should be [first last]: whole frame numbers from 1, last at least
%     first - 1, or Inf
%     TimeStamps should be [first last]: two numbers, not NaN
%     Index should be an index that imu_log_index made, or the name of a file
%     it saved
%     give Frames or TimeStamps, not both
%     Frames and TimeStamps take no Start, Stop, MaxFrames or MaxBytes
%     Frames and TimeStamps take no Clock: a range is read on the log's clock
%     give Clock or Index, not both
%     record14_scan's frames have no time stamps   (imu_log_readers:bad_option)
%   Unlike the readers, a file that cannot be opened is an error:
%     cannot open NAME                             (imu_log_readers:cannot_open)
%   A read that fails inside the log raises "cannot read NAME: REASON"
%   (imu_log_readers:cannot_read), and a part too large for memory raises
%   "out of memory while reading NAME: its outputs need N bytes; ..."
%   (imu_log_readers:out_of_memory), naming the ways out: parts
%   (imu_log_reader, or 'MaxBytes'), or for a range a shorter one, and
%   'Raw', false while the raw records are kept. An index of another log,
%   or an edited one (its checksum does not hold), raises
%   imu_log_readers:index_mismatch.
%
%   Example
%     start = 0;
%     clock = [];
%     done = false;
%     while (~done)
%       part = imu_log_read ('log.bin', 'array_inertial_scan', 4, 'Start', start, ...
%                            'Clock', clock, 'MaxFrames', 1e5);
%       % ... use part.inertial, part.unwrapped_time_stamps ...
%       start = part.next;
%       clock = part.next_clock;
%       done = part.done;
%     end
%   ('Clock', [] is no clock: the first part starts at 0, which needs none.)
%
%   A range of frames, or of time stamps, through an index built once; a
%   part's unwrapped stamps select its own frames again, on any log:
%     idx = imu_log_index ('log.bin', 'array_inertial_scan', 4);
%     part = imu_log_read ('log.bin', 'array_inertial_scan', 4, 'Frames', [2e6 2.01e6], 'Index', idx);
%     t = part.unwrapped_time_stamps;
%     same = imu_log_read ('log.bin', 'array_inertial_scan', 4, 'TimeStamps', [t(1) t(end)], 'Index', idx);
%
%   See also IMU_LOG_READER, IMU_LOG_INDEX, IMU_LOG_SUMMARY, IMU_LOG_PLAN,
%   IMU_LOG_INFO, ARRAY_INERTIAL_SCAN, UNWRAP_TIME_STAMPS.

% The help text above is all this file is for: the MEX file of the same name in
% this folder takes precedence, so the line below runs only when it is missing.
error ('imu_log_readers:not_built', '%s: %s is not built in %s; run build_readers in the source folder (or build with CMake) and add the folder with the MEX files to the path', mfilename, [mfilename '.' mexext], fileparts (mfilename ('fullpath')));
