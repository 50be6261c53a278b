function args = imu_log_layout (filename, varargin)
%IMU_LOG_LAYOUT  A call's inputs with the reader and IMU count its log's description gives.
%
%   args = imu_log_layout (filename, reader, imuCount, Name, Value, ...)
%   args = imu_log_layout (filename, reader, Name, Value, ...)
%   args = imu_log_layout (filename, Name, Value, ...)
%
%   The inputs after FILENAME of a call that reads the log, as given; or, when
%   they name no reader, or an array reader without an IMU count, with the
%   reader and IMU count of the log's description (see imu_log_describe) put
%   where the call would have named them. When a description is taken is the
%   companions' rule (help imu_log_info): what a call names wins, and a
%   description of another reader is left out. Inputs that name a reader and
%   its count come back without a byte read; the others make the log be
%   scanned once, as imu_log_index scans it, which warns
%   imu_log_readers:described_layout when the description is taken. Without
%   a description that applies, the inputs come back as they are, for the
%   call's own errors. imu_log_reader, imu_log_datastore and imu_log_plot
%   take their layout through this function.
%
%   Errors, under this function's name, with their identifiers: a
%   description that names no layout (imu_log_readers:description), and a log
%   that cannot be read (imu_log_readers:cannot_read).
%
%   Example
%     args = imu_log_layout ('log.bin', 'MaxFrames', 100);
%     part = imu_log_read ('log.bin', args{:});
%
%   See also IMU_LOG_DESCRIBE, IMU_LOG_INFO, IMU_LOG_INDEX.

args = varargin;
array_readers = {'array_inertial_scan', 'array_thermal_scan'};
readers = [array_readers, {'single_float_scan', 'record14_scan'}];
given = {};
if (~isempty (args) && ischar (args{1}) && any (strcmp (args{1}, readers)))
  if (~any (strcmp (args{1}, array_readers)) || (numel (args) >= 2 && ~ischar (args{2})))
    return;   % the call names its layout
  end
  given = args(1);
end
if (~ischar (filename))
  return;
end
try
  % Blocks as large as they come: the index is asked only for its layout.
  index = imu_log_index (filename, given{:}, 'BlockFrames', 2^52);
catch err
  % No description that applies: the option then stands where the reader or the count would,
  % and the index refuses it before it reads a byte. The call raises its own error, or guesses.
  not_taken = {'imu_log_readers:unknown_reader', 'imu_log_readers:imu_count', ...
               'imu_log_readers:input_count'};
  if (any (strcmp (err.identifier, not_taken)))
    return;
  end
  message = regexprep (err.message, '^imu_log_index: ', 'imu_log_layout: ');
  error (err.identifier, '%s', message);
end
head = {index.reader};
if (~isempty (index.imu_count))
  head{2} = index.imu_count;
end
args = [head, args(numel (given) + 1:end)];
end
