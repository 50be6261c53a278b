function columns = imu_log_part_columns (part, reader, imuCount)
%IMU_LOG_PART_COLUMNS  A part's outputs as table columns: one row per frame.
%
%   columns = imu_log_part_columns (part, reader, imuCount)
%   columns = imu_log_part_columns (part, reader)
%
%   Turns a part (the struct imu_log_read, imu_log_reader and the Octave
%   datastore return) into a struct with one field per variable of the
%   MATLAB datastore's table, each with one row per frame of the part, of the
%   output's own class: struct2table (columns) is the table (MATLAB), and in
%   Octave the struct is the table's content. The fields, in the part's order:
%     the reader's outputs, each transposed (K x 6N int16 inertial, K x N
%     int16 temperatures, K x 6 single inertial, K x 14 int32 records, K x 1
%     uint32 time_stamps), with raw one row of bytes per frame: K x (12N + 4)
%     (array_inertial_scan), K x (2N + 4) (array_thermal_scan), K x 28
%     (single_float_scan), uint8;
%     headers (K x 3 uint8) and offsets (K x 1 double) when the part has them;
%     unwrapped_time_stamps (K x 1 int64) and seconds (K x 1 double, with
%     'TickRate'), left out for record14_scan, whose frames have no stamps,
%     and for a part that does not know its place on the log's clock
%     (first_frame NaN).
%   next, marks, done, first_frame and next_clock describe the part, not its
%   frames, and are left out. A part of no frames gives fields of zero rows
%   with the same widths and classes, so that an empty table has the
%   variables of a full one.
%
%   Inputs
%     part      a part struct, read with the same reader and IMU count.
%     reader    char: the reader's name.
%     imuCount  for the two array readers: the number of IMUs.
%
%   Errors
%     the part's raw records do not fit the reader and IMU count
%                                                 (imu_log_readers:bad_option)
%
%   Example
%     part = imu_log_read ('log.bin', 'array_thermal_scan', 4, 'MaxFrames', 1e5);
%     c = imu_log_part_columns (part, 'array_thermal_scan', 4);
%     size (c.raw)      % 1e5 x 12: frame k's bytes 4 to 15 in row k
%
%   See also IMU_LOG_READ, IMU_LOG_DATASTORE, IMU_LOG_MATLAB_DATASTORE.

  if (nargin < 3)
    imuCount = 0;
  end
  names = fieldnames (part);
  described = {'next', 'marks', 'done', 'first_frame', 'next_clock'};
  % The stamps derived on the log's clock are one value a frame only where the frames have
  % stamps and the part knows its place; elsewhere they are 1 x 0 whatever the part holds.
  unknown_clock = isfield (part, 'first_frame') && isnan (part.first_frame);
  if (strcmp (reader, 'record14_scan') || unknown_clock)
    described = [described, {'unwrapped_time_stamps', 'seconds'}];
  end
  names = names(~ismember (names, described));
  frames = size (part.(names{1}), 2);  % the first output has one column a frame
  columns = struct ();
  for f = 1:numel (names)
    v = part.(names{f});
    if (strcmp (names{f}, 'raw') && size (v, 1) == 1)
      % The readers whose raw records are one long row: frame after frame, each as wide as
      % the frame's bytes from the stamp up to the checksum word.
      width = row_record_bytes (reader, imuCount);
      if (numel (v) ~= width * frames)
        error ('imu_log_readers:bad_option', ...
               'imu_log_part_columns: the raw records hold %d bytes, not %d frames of %d', ...
               numel (v), frames, width);
      end
      v = reshape (v, width, frames);
    end
    columns.(names{f}) = v.';
  end
end

function width = row_record_bytes (reader, count)
  % The bytes of one raw record of the readers that return their records as one row, as
  % their help gives them.
  switch (reader)
    case 'array_thermal_scan'
      width = 2 * double (count) + 4;
    case 'single_float_scan'
      width = 28;
    otherwise
      width = NaN;
  end
end
