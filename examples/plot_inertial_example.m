function plot_inertial_example (png_path, folder)
% plot_inertial_example (png_path, folder)
%
% Writes the sample logs into FOLDER (by default a temporary folder, removed again when the
% call ends), reads the inertial array sample (four IMUs) with array_inertial_scan, plots each
% IMU's six channels against the frame time stamps, and saves the figure as the PNG file
% PNG_PATH (inertial_example.png by default).
% Runs without a display: the figure is never shown.
if nargin < 1
  png_path = 'inertial_example.png';
end
if nargin < 2
  % A folder of our own, which goes with the call however it ends.
  folder = tempname ();
  remove_logs = onCleanup (@() remove_folder (folder));
end
paths = write_sample_logs (folder);
imu_count = 4;
[imu, ts, ~] = array_inertial_scan (paths.inertial, uint8 (imu_count));
fprintf ('\n');   % after the marks "*" of the sample's damaged frame and stray byte

on_octave = exist ('OCTAVE_VERSION', 'builtin') ~= 0;
if on_octave && isempty (getenv ('DISPLAY'))
  % Without a display Octave draws through gnuplot, which it warns is little maintained; the PNG
  % needs no Ghostscript, which print warns about.
  warning ('off', 'Octave:gnuplot-graphics', 'local');
  warning ('off', 'print:nogs', 'local');
  graphics_toolkit ('gnuplot');
end
fig = figure ('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 8 6]);
cleanup = onCleanup (@() close (fig));
t = unwrap_time_stamps (ts);   % counts on through a wrap, where double (ts) would jump back
for k = 1:imu_count
  subplot (imu_count, 1, k);
  plot (t, double (imu(6 * k - 5:6 * k, :))');
  ylabel (sprintf ('IMU %d', k));
  if k == 1
    title ('array_inertial_scan: the six channels of each IMU', 'interpreter', 'none');
  end
end
xlabel ('time stamp (unwrapped ticks)');
if on_octave
  print (fig, png_path, '-dpngcairo', '-r100');
else
  print (fig, png_path, '-dpng', '-r100');
end
fprintf ('wrote %s\n', png_path);
end

function remove_folder (folder)
if exist ('OCTAVE_VERSION', 'builtin') ~= 0
  confirm_recursive_rmdir (false, 'local');
end
if exist (folder, 'dir')
  rmdir (folder, 's');
end
end
