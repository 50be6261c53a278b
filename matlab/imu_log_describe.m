function d = imu_log_describe (filename, reader, varargin)
%IMU_LOG_DESCRIBE  Write, or read, the description of a log kept beside it.
%
%   d = imu_log_describe (filename, reader, imuCount, ...)
%   d = imu_log_describe (filename, reader, ...)
%   d = imu_log_describe (filename)
%
%   A log does not record its reader, IMU count, tick rate, channel names or
%   units. With a reader, imu_log_describe writes them to a small JSON file
%   beside the log, [filename '.imu-log.json'] (the Python package's
%   imu_log_readers.describe and "imu-log describe" write and read the same
%   file); with the file name alone it reads that file. The Python package
%   then reads the log as its description says whenever no reader or IMU
%   count is given, and says so.
%
%   Inputs
%     filename  char: the log's path (the log need not exist yet).
%     reader    char: one of 'array_inertial_scan', 'array_thermal_scan',
%               'single_float_scan', 'record14_scan'.
%     imuCount  for the two array readers: the number of IMUs, 0 to 255.
%   Options, name in any case:
%     'TickRate'  ticks a second of the log's clock, a positive finite number.
%     'Names'     cell of char: one per value column (6N, N, 6 or 14); or six
%                 for array_inertial_scan (the same for every IMU, written
%                 'imu<i>_<name>'). Default: imu<i>_<j>, imu<i> or value<j>.
%     'Units'     cell of char: one per column, six, or one for all.
%     'Scale'     real vector: one per column, six, or one; value in units =
%     'Offset'    raw * scale + offset. Defaults 1 and 0.
%
%   Output: a struct with fields reader, imu_count ([] for the readers
%   that take none), tick_hz ([] when unknown), names and units (1 x C
%   cell), scale and offset (1 x C double), path (the description's file);
%   d is [] when reading and the log has no description.
%
%   Errors, each with its identifier:
%     a wrong reader, IMU count or option        (imu_log_readers:describe)
%     a description file that cannot be read     (imu_log_readers:description)
%
%   Example
%     imu_log_describe ('run.bin', 'array_inertial_scan', 4, 'TickRate', 1000, ...
%                       'Units', {'g','g','g','dps','dps','dps'}, ...
%                       'Scale', [1 1 1 10 10 10] / 32768);
%     d = imu_log_describe ('run.bin');
%     [imu, ts] = array_inertial_scan ('run.bin', d.imu_count);

  if (nargin < 1 || ! ischar (filename))
    error ("imu_log_readers:describe", "imu_log_describe: the log's file name is required");
  end
  path = [filename ".imu-log.json"];
  if (nargin == 1)
    d = read_description (path);
    return;
  end
  d = checked_description (path, reader, varargin);
  fields = struct ("imu_log_description", 1, "reader", d.reader);
  fields.imu_count = maybe (d.imu_count);
  fields.tick_hz = maybe (d.tick_hz);
  % Cells, so that one value is still written as a JSON array.
  fields.names = d.names;
  fields.units = d.units;
  fields.scale = num2cell (d.scale);
  fields.offset = num2cell (d.offset);
  text = jsonencode (fields);
  temporary = [path ".tmp"];
  fid = fopen (temporary, "w");
  if (fid < 0)
    error ("imu_log_readers:describe", "imu_log_describe: cannot write %s", temporary);
  end
  fprintf (fid, "%s\n", text);
  fclose (fid);
  [ok, message] = movefile (temporary, path, "f");
  if (! ok)
    error ("imu_log_readers:describe", "imu_log_describe: cannot write %s: %s", path, message);
  end
end

function value = maybe (value)
  % JSON's null, as jsonencode writes NaN.
  if (isempty (value))
    value = NaN;
  end
end

function d = checked_description (path, reader, options)
  readers = {"array_inertial_scan", "array_thermal_scan", "single_float_scan", "record14_scan"};
  if (! ischar (reader) || ! any (strcmp (reader, readers)))
    error ("imu_log_readers:describe", "imu_log_describe: the reader should be one of %s",
           strjoin (readers, ", "));
  end
  takes_count = any (strcmp (reader, readers(1:2)));
  count = [];
  if (takes_count)
    if (isempty (options) || ! isnumeric (options{1}) || ! isscalar (options{1})
        || options{1} != fix (options{1}) || options{1} < 0 || options{1} > 255)
      error ("imu_log_readers:describe",
             "imu_log_describe: the number of IMUs should be a whole number from 0 to 255");
    end
    count = double (options{1});
    options = options(2:end);
  end
  width = channel_count (reader, count);
  if (mod (numel (options), 2) != 0)
    error ("imu_log_readers:describe", "imu_log_describe: options should come in name-value pairs");
  end
  d = struct ("reader", reader, "imu_count", count, "tick_hz", [], "names", {{}},
              "units", {repmat({""}, 1, width)}, "scale", ones (1, width),
              "offset", zeros (1, width), "path", path);
  d.names = default_names (reader, width);
  for k = 1:2:numel (options)
    name = lower (options{k});
    value = options{k + 1};
    switch (name)
      case "tickrate"
        if (! isnumeric (value) || ! isscalar (value) || ! isfinite (value) || value <= 0)
          error ("imu_log_readers:describe",
                 "imu_log_describe: TickRate should be a positive finite number");
        end
        d.tick_hz = double (value);
      case "names"
        d.names = spread ("Names", cellstr (value), width, reader, true);
        if (numel (unique (d.names)) != width)
          error ("imu_log_readers:describe", "imu_log_describe: Names should differ");
        end
      case "units"
        d.units = spread ("Units", cellstr (value), width, reader, false);
      case {"scale", "offset"}
        if (! isnumeric (value) || ! all (isfinite (value(:))))
          error ("imu_log_readers:describe",
                 "imu_log_describe: %s should be finite numbers", options{k});
        end
        d.(name) = spread (options{k}, double (value(:)'), width, reader, false);
      otherwise
        error ("imu_log_readers:describe", ["imu_log_describe: unknown option %s; "
               "imu_log_describe takes TickRate, Names, Units, Scale, Offset"], options{k});
    end
  end
end

function width = channel_count (reader, count)
  switch (reader)
    case "array_inertial_scan"
      width = 6 * count;
    case "array_thermal_scan"
      width = count;
    case "single_float_scan"
      width = 6;
    otherwise
      width = 14;
  end
end

function names = default_names (reader, width)
  names = cell (1, width);
  for c = 1:width
    switch (reader)
      case "array_inertial_scan"
        names{c} = sprintf ("imu%d_%d", floor ((c - 1) / 6), mod (c - 1, 6));
      case "array_thermal_scan"
        names{c} = sprintf ("imu%d", c - 1);
      otherwise
        names{c} = sprintf ("value%d", c - 1);
    end
  end
end

function values = spread (option, given, width, reader, prefix)
  % One entry per column: as many as columns, six per IMU, or one for all.
  given = reshape (given, 1, []);
  if (numel (given) == width)
    values = given;
  elseif (strcmp (reader, "array_inertial_scan") && numel (given) == 6 && width > 0)
    values = repmat (given, 1, width / 6);
    if (prefix)
      for c = 1:width
        values{c} = sprintf ("imu%d_%s", floor ((c - 1) / 6), values{c});
      end
    end
  elseif (numel (given) == 1 && ! prefix)
    values = repmat (given, 1, width);
  else
    error ("imu_log_readers:describe", "imu_log_describe: %s should give %d entries for %s",
           option, width, reader);
  end
end

function d = read_description (path)
  [fid, message] = fopen (path, "r");
  if (fid < 0)
    if (exist (path, "file"))
      error ("imu_log_readers:description", "imu_log_describe: cannot read %s: %s", path, message);
    end
    d = [];
    return;
  end
  text = fread (fid, Inf, "*char")';
  fclose (fid);
  try
    fields = jsondecode (text);
    if (! isstruct (fields) || ! isfield (fields, "imu_log_description")
        || ! isequal (fields.imu_log_description, 1))
      error ("no imu_log_description: 1 in it");
    end
    options = {};
    if (! isempty (fields.imu_count))
      options{end+1} = fields.imu_count;
    end
    for pair = {"tick_hz", "TickRate"; "names", "Names"; "units", "Units";
                "scale", "Scale"; "offset", "Offset"}'
      if (isfield (fields, pair{1}) && ! isempty (fields.(pair{1})))
        options(end+1:end+2) = {pair{2}, fields.(pair{1})};
      end
    end
    d = checked_description (path, fields.reader, options);
  catch err
    error ("imu_log_readers:description", "imu_log_describe: %s is no description of a log: %s",
           path, regexprep (err.message, "^imu_log_describe: ", ""));
  end
end
