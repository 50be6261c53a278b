function fig = imu_log_plot (filename, varargin)
%IMU_LOG_PLOT  A quick look at a log of any size, drawn from its exact envelope.
%
%   imu_log_plot (filename, reader, imuCount, Name, Value, ...)
%   imu_log_plot (filename, reader, Name, Value, ...)
%   imu_log_plot (filename, Name, Value, ...)
%   fig = imu_log_plot (...)
%
%   Draws, from imu_log_envelope (one pass, memory of the bins alone), per
%   IMU the six channels of array_inertial_scan as bands from each bin's
%   minimum to its maximum (the other readers: their channels in one panel),
%   against time: seconds from the first frame drawn with 'TickRate', ticks of
%   the unwrapped time stamps without (frame numbers for record14_scan, whose
%   frames have no stamps). Below them, the sampling regularity: each bin's
%   largest step between stamps, with jumps back, gaps (steps above the
%   summary's gap_step, as imu_log_summary counts them) and wraps of the 32-bit
%   stamps marked; and the damage: the bytes of rejected runs per bin. The
%   title counts the frames, the marks (rejected candidates), the dropouts
%   (gaps), the wraps and the duration, from imu_log_summary. No spike is lost
%   to the bins: a bin's band holds every one of its frames.
%
%   Inputs
%     filename, reader, imuCount   as imu_log_envelope takes them: a call
%                   that names no reader, or an array reader without its IMU
%                   count, takes them from the log's description (see
%                   imu_log_describe), as imu_log_layout does, warning
%                   imu_log_readers:described_layout.
%   Options, names in any case:
%     'Bins', 'Frames', 'TimeStamps', 'Index'
%                   as imu_log_envelope takes them (1000 bins by default).
%     'TickRate'    ticks a second of the log's clock: time in seconds; by
%                   default the tick rate of the log's description, when it
%                   describes the reader and IMU count drawn.
%     'IMUs'        the IMUs to draw (from 1), for array_inertial_scan; the
%                   first four (or fewer) by default.
%     'File'        the name of a PNG file: the figure is drawn invisible,
%                   printed there and closed (unless its handle is asked
%                   for). Works without a display, in octave-cli too.
%
%   Output
%     fig           the figure's handle.
%
%   Errors: those of imu_log_layout, imu_log_envelope and imu_log_summary, under this
%   function's name, with their identifiers (an unknown option: "unknown
%   option: imu_log_plot takes Bins, Frames, TimeStamps, Index, TickRate,
%   IMUs and File"); the plot's own options (imu_log_readers:bad_option):
%     TickRate should be a positive finite number of ticks a second
%     IMUs should be IMU numbers from 1 to the IMU count
%     File should be a file name
%
%   Example
%     imu_log_plot ('log.bin', 'array_inertial_scan', 4, 'TickRate', 1e6, ...
%                   'File', 'log.png');
%
%   See also IMU_LOG_ENVELOPE, IMU_LOG_SUMMARY, IMU_LOG_INFO, IMU_LOG_LAYOUT.

% The reader first, and the IMU count when the next input is a number, the description's where
% the call names none; the rest are name-value pairs, the envelope's handed on to it, the plot's
% own taken here.
try
  args = imu_log_layout (filename, varargin{:});
catch err
  error (err.identifier, '%s', regexprep (err.message, '^imu_log_layout: ', 'imu_log_plot: '));
end
head = args(1:min (1, end));
reader = '';
if ~isempty (head) && ischar (head{1})
  reader = head{1};
end
count = {};
rest = args(2:end);
if ~isempty (rest) && isnumeric (rest{1})
  count = rest(1);
  rest = rest(2:end);
end
[own, passed] = plot_options (rest);
if isempty (own.tick_rate)
  own.tick_rate = described_tick_rate (filename, reader, count);
end
range = passed;
bins_at = find (strcmpi (passed(1:2:end), 'Bins'));
if ~isempty (bins_at)
  range(2 * bins_at(1) - 1 : 2 * bins_at(1)) = [];
end
try
  e = imu_log_envelope (filename, head{:}, count{:}, passed{:});
  timing = {};
  if ~isempty (own.tick_rate)
    timing = {'TickRate', own.tick_rate};
  end
  % The envelope has warned of an implausible layout already, if it had to.
  warned = warning ('off', 'imu_log_readers:implausible_layout');
  s = imu_log_summary (filename, head{:}, count{:}, range{:}, timing{:});
  warning (warned);
catch err
  message = regexprep (err.message, '^imu_log_(envelope|summary): ', 'imu_log_plot: ');
  message = regexprep (message, 'imu_log_envelope takes Bins, Frames, TimeStamps and Index$', ...
                       'imu_log_plot takes Bins, Frames, TimeStamps, Index, TickRate, IMUs and File');
  if isempty (err.identifier)
    error ('%s', message);
  end
  error (err.identifier, '%s', message);
end

is_octave = exist ('OCTAVE_VERSION', 'builtin') ~= 0;
printing = ~isempty (own.file);
if printing && is_octave && isempty (getenv ('DISPLAY'))
  % Without a display Octave draws through gnuplot, which it warns is little maintained; the PNG
  % needs no Ghostscript, which print warns about.
  warning ('off', 'Octave:gnuplot-graphics', 'local');
  warning ('off', 'print:nogs', 'local');
  graphics_toolkit ('gnuplot');
end
visible = 'on';
if printing
  visible = 'off';
end
panels = channel_panels (reader, size (e.minimum, 1), count, own.imus);
shown = e.count > 0;
[x, x_label] = bin_times (e, shown, own.tick_rate);
height = 2 * (numel (panels) + 2);
fig = figure ('visible', visible, 'paperunits', 'inches', 'paperposition', [0 0 11 height], ...
              'position', [0 0 1100 100 * height]);
rows_drawn = numel (panels) + 2;
for k = 1:numel (panels)
  ax = subplot (rows_drawn, 1, k);
  draw_bands (ax, x, e.minimum(panels{k}.channels, shown), e.maximum(panels{k}.channels, shown));
  ylabel (ax, panels{k}.label);
  if k == 1
    title (ax, counts_text (reader, s, own.tick_rate), 'interpreter', 'none');
  end
end
draw_regularity (subplot (rows_drawn, 1, rows_drawn - 1), e, shown, x, s);
draw_damage (subplot (rows_drawn, 1, rows_drawn), e, shown, x);
xlabel (x_label);
if numel (x) > 1
  set (findobj (fig, 'type', 'axes'), 'xlim', [x(1), x(end)]);
end
if printing
  if is_octave && strcmp (graphics_toolkit (), 'gnuplot')
    print (fig, own.file, '-dpngcairo', '-r100');   % gnuplot's own PNG, no Ghostscript
  else
    print (fig, own.file, '-dpng', '-r100');
  end
  if nargout == 0
    close (fig);
  end
end
if nargout == 0
  clear fig;
end
end

function tick_rate = described_tick_rate (filename, reader, count)
% The tick rate of the log's description, when it describes the layout drawn; [] without.
tick_rate = [];
try
  d = imu_log_describe (filename);
catch
  return;   % a description that cannot be read gives no tick rate; the layout's call says why
end
if isstruct (d) && strcmp (d.reader, reader) && isequal (d.imu_count, double ([count{:}])) ...
   && ~isempty (d.tick_hz)
  tick_rate = d.tick_hz;
end
end

function [own, passed] = plot_options (pairs)
% The plot's own options out of the name-value pairs; the others are handed on as they are.
own = struct ('tick_rate', [], 'imus', [], 'file', '');
passed = {};
for i = 1:2:numel (pairs)
  name = pairs{i};
  if i + 1 > numel (pairs) || ~ischar (name)
    passed = [passed, pairs(i:end)];   % the envelope says what is wrong with them
    break;
  end
  value = pairs{i + 1};
  switch lower (name)
    case 'tickrate'
      if ~(isnumeric (value) && isscalar (value) && isreal (value) && isfinite (value) && value > 0)
        error ('imu_log_readers:bad_option', ...
               'imu_log_plot: TickRate should be a positive finite number of ticks a second');
      end
      own.tick_rate = double (value);
    case 'imus'
      if ~(isnumeric (value) && ~isempty (value) && all (value(:) >= 1) && all (value(:) == round (value(:))))
        error ('imu_log_readers:bad_option', ...
               'imu_log_plot: IMUs should be IMU numbers from 1 to the IMU count');
      end
      own.imus = double (value(:)');
    case 'file'
      if ~(ischar (value) && ~isempty (value))
        error ('imu_log_readers:bad_option', 'imu_log_plot: File should be a file name');
      end
      own.file = value;
    otherwise
      passed = [passed, pairs(i:i + 1)];
  end
end
end

function panels = channel_panels (reader, channels, count, imus)
% array_inertial_scan: a panel of six channels per IMU drawn; any other reader: one panel.
panels = {};
if strcmp (reader, 'array_inertial_scan')
  n = channels / 6;
  if isempty (imus)
    imus = 1:min (n, 4);
  end
  if any (imus > n)
    error ('imu_log_readers:bad_option', ...
           'imu_log_plot: IMUs should be IMU numbers from 1 to the IMU count');
  end
  for m = imus
    panels{end + 1} = struct ('channels', 6 * m - 5 : 6 * m, 'label', sprintf ('IMU %d', m));
  end
  if isempty (panels)
    panels = {struct('channels', [], 'label', 'no IMU')};
  end
else
  panels = {struct('channels', 1:channels, 'label', 'channels')};
end
end

function [x, x_label] = bin_times (e, shown, tick_rate)
% Each bin drawn at the middle of its stamps, from the first bin's first one; frame numbers
% where there are no stamps.
first = e.first_unwrapped(shown);
last = e.last_unwrapped(shown);
if ~any (shown) || all (first == 0 & last == 0)
  x = e.first_frame(shown) + (e.count(shown) - 1) / 2;
  x_label = 'frame';
  return;
end
origin = first(1);
% Differences of the int64 stamps first, so that no tick is lost to a double.
x = (double (first - origin) + double (last - origin)) / 2;
if isempty (tick_rate)
  x_label = 'time stamp (unwrapped ticks from the first frame)';
else
  x = x / tick_rate;
  x_label = 'time (s from the first frame)';
end
end

function draw_bands (ax, x, lows, highs)
% One band per channel, from its minimum to its maximum, in the channel's colour.
colours = [0.00 0.45 0.74; 0.85 0.33 0.10; 0.93 0.69 0.13; ...
           0.49 0.18 0.56; 0.47 0.67 0.19; 0.30 0.75 0.93];
hold (ax, 'on');
for c = 1:size (lows, 1) * (numel (x) > 0)
  colour = colours(mod (c - 1, size (colours, 1)) + 1, :);
  if numel (x) == 1
    plot (ax, [x x], [lows(c) highs(c)], '-', 'color', colour, 'linewidth', 2);
  else
    fill ([x, fliplr(x)], [lows(c, :), fliplr(highs(c, :))], colour, 'facealpha', 0.35, ...
          'edgecolor', colour, 'parent', ax);
  end
end
hold (ax, 'off');
box (ax, 'on');
end

function draw_regularity (ax, e, shown, x, s)
% Each bin's largest step, with its jumps back, gaps and wraps marked.
steps = double (e.largest_step(shown));
plot (ax, x, steps, '-', 'color', [0.2 0.2 0.2]);
if isempty (x)
  ylabel (ax, 'largest step');
  return;
end
hold (ax, 'on');
% The summary's gaps: steps above its gap_step.
gaps = false (size (steps));
if ~isempty (s.gap_step)
  gaps = steps > s.gap_step;
end
jumps = steps < 0;
first = e.first_unwrapped(shown);
last = e.last_unwrapped(shown);
period = int64 (2)^32;
turns = idivide (last, period, 'floor');
before = [idivide(first(1:min(1, end)), period, 'floor'), turns(1:end - 1)];
wraps = turns ~= before;
marks = {gaps, 'o', [0.93 0.69 0.13], 'gap'; jumps, 'v', [0.85 0.10 0.10], 'jump back';
         wraps, '^', [0.49 0.18 0.56], 'wrap'};
names = {'largest step'};
for m = 1:size (marks, 1)
  if any (marks{m, 1})
    plot (ax, x(marks{m, 1}), steps(marks{m, 1}), marks{m, 2}, 'color', marks{m, 3}, ...
          'markerfacecolor', marks{m, 3}, 'markersize', 7);
    names{end + 1} = marks{m, 4};
  end
end
hold (ax, 'off');
% Room above the steps for the legend.
top = max ([steps, 0]);
bottom = min ([steps, 0]);
ylim (ax, [bottom, top + 0.6 * (top - bottom) + 1]);
legend (ax, names, 'location', 'northwest', 'orientation', 'horizontal');
box (ax, 'on');
ylabel (ax, 'largest step');
end

function draw_damage (ax, e, shown, x)
% The bytes of rejected runs per bin.
bytes = e.rejected_bytes(shown);
if isempty (x)
  % No frame: the log's bytes, all of them damage, at its place.
  bar (ax, 0, sum (e.rejected_bytes), 'facecolor', [0.85 0.10 0.10]);
elseif numel (x) > 1
  fill ([x, fliplr(x)], [bytes, zeros(size (bytes))], [0.85 0.10 0.10], 'facealpha', 0.5, ...
        'edgecolor', [0.85 0.10 0.10], 'parent', ax);
else
  bar (ax, x, bytes, 'facecolor', [0.85 0.10 0.10]);
end
box (ax, 'on');
ylabel (ax, 'rejected bytes');
end

function text = counts_text (reader, s, tick_rate)
% The counts of the title, from the summary.
duration = 'none: no stamps';
if s.frames == 0
  duration = 'none: no frames';
elseif ~isempty (s.duration)
  duration = sprintf ('%d ticks', s.duration);
  if ~isempty (tick_rate)
    duration = sprintf ('%.6g s', s.duration_seconds);
  end
end
wraps = 0;
gaps = 0;
if ~isempty (s.wraps)
  wraps = s.wraps;
end
if ~isempty (s.gaps)
  gaps = s.gaps;
end
text = sprintf ('%s: %d frames, %d marks, %d dropouts, %d wraps, duration %s', reader, ...
                s.frames, s.marks, gaps, wraps, duration);
end
