% imu_log_plot prints a PNG from an invisible figure in octave-cli: a valid PNG of a sensible
% size, for a log with slow channels, a spike of three frames, a gap, damage and a wrap of its
% stamps, for a range and for a log without frames; it hands back the figure when asked, and
% refuses its own options' wrong values under its own name. A described log draws as the call
% naming its layout and tick rate draws it.

%!function bytes = smooth_log (frames)
%!  % Two IMUs whose channels are slow sines, a spike at frames 2001 to 2003, junk before frame
%!  % 1000, a gap of 40 steps at frame 3000, and stamps that wrap at frame 500.
%!  parts = cell (1, frames);
%!  stamp = 2^32 - 500 * 20;
%!  for k = 1:frames
%!    stamp = stamp + 20 + 800 * (k == 3000);
%!    values = int16 (8000 * sin (k / 300 + (1:12)));
%!    if (k >= 2001 && k <= 2003)
%!      values(3) = intmax ("int16");
%!    end
%!    raw = uint8 (mod (floor (mod (stamp, 2^32) ./ 256 .^ (3:-1:0)), 256));
%!    words = flipud (reshape (typecast (values, "uint8"), 2, 12))(:)';
%!    parts{k} = make_frame ([uint8([1 2 3]), raw, words], 34);
%!    if (k == 1000)
%!      parts{k} = [uint8([170 9 9 9 9 9 9]), parts{k}];
%!    end
%!  end
%!  bytes = [parts{:}];
%!endfunction

%!function check_png (file)
%!  fid = fopen (file, "rb");
%!  bytes = fread (fid, Inf, "uint8=>uint8")';
%!  fclose (fid);
%!  assert (bytes(1:8), uint8 ([137 80 78 71 13 10 26 10]));   % the PNG signature
%!  assert (char (bytes(13:16)), "IHDR");
%!  width = sum (double (bytes(17:20)) .* 256 .^ (3:-1:0));
%!  height = sum (double (bytes(21:24)) .* 256 .^ (3:-1:0));
%!  assert (width >= 400 && width <= 4000, sprintf ("width %d", width));
%!  assert (height >= 300 && height <= 6000, sprintf ("height %d", height));
%!  assert (numel (bytes) > 10000 && numel (bytes) < 5e6, sprintf ("%d bytes", numel (bytes)));
%!endfunction

%!test
%! path = write_log (smooth_log (4000));
%! file = [tempname() ".png"];
%! imu_log_plot (path, "array_inertial_scan", 2, "TickRate", 1000, "Bins", 400, "File", file);
%! check_png (file);
%! delete (file);
%! imu_log_plot (path, "array_inertial_scan", 2, "Frames", [1500 2500], "IMUs", 2, "File", file);
%! check_png (file);
%! delete (file);
%! fig = imu_log_plot (path, "array_inertial_scan", 2, "File", file);
%! assert (isfigure (fig));
%! close (fig);
%! check_png (file);
%! delete (file);
%! delete (path);

%!test
%! path = write_log (uint8 ([170 1 2 3 4]));
%! file = [tempname() ".png"];
%! imu_log_plot (path, "record14_scan", "File", file);
%! check_png (file);
%! delete (file);
%! delete (path);

%!test
%! path = write_log (make_frame (1:31, 34));
%! call = {path, "array_inertial_scan", 2};
%! assert_errors ("imu_log_plot", {
%!   "TickRate 0", 0, [call, {"TickRate", 0}], ...
%!     "imu_log_plot: TickRate should be a positive finite number of ticks a second";
%!   "IMU 3 of 2", 0, [call, {"IMUs", 3}], ...
%!     "imu_log_plot: IMUs should be IMU numbers from 1 to the IMU count";
%!   "File 7", 0, [call, {"File", 7}], "imu_log_plot: File should be a file name";
%!   "Bins 0", 0, [call, {"Bins", 0}], ...
%!     "imu_log_plot: Bins should be a whole number from 1 to 2^31 - 1";
%!   "Start", 0, [call, {"Start", 0}], ...
%!     "imu_log_plot: unknown option: imu_log_plot takes Bins, Frames, TimeStamps, Index, TickRate, IMUs and File"});
%! try
%!   imu_log_plot (call{:}, "Bins", 0);
%! catch err
%!   assert (err.identifier, "imu_log_readers:bad_option");
%! end
%! delete (path);

%!function texts = drawn_texts (fig)
%!  % Every axes' title and labels, in the order the figure holds them.
%!  texts = {};
%!  for ax = findobj (fig, "type", "axes")'
%!    texts = [texts, {get(get(ax, "title"), "string"), get(get(ax, "xlabel"), "string"), ...
%!                     get(get(ax, "ylabel"), "string")}];
%!  end
%!endfunction

%!test
%! % A described log draws as the call that names its layout and tick rate draws it, whichever
%! % of them the call leaves out; what the call names wins.
%! path = write_log (smooth_log (3100));
%! file = [tempname() ".png"];
%! fig = imu_log_plot (path, "array_inertial_scan", 2, "TickRate", 1000, "Bins", 50, "File", file);
%! expected = drawn_texts (fig);
%! close (fig);
%! assert (any (strcmp (expected, "time (s from the first frame)")));
%! % Undescribed, the first input after the file name is still the reader's name.
%! [message, id] = error_of (@imu_log_plot, 0, path, "Bins", 50, "File", file);
%! assert (id, "imu_log_readers:unknown_reader");
%! assert (strncmp (message, "imu_log_plot: ", 14), message);
%! [message, id] = error_of (@imu_log_plot, 0, path);
%! assert ({id, message}, {"imu_log_readers:input_count", ...
%!                         "imu_log_plot: the file name and a reader's name are required"});
%! imu_log_describe (path, "array_inertial_scan", 2, "TickRate", 1000);
%! cases = {{}, "imu_log_readers:described_layout";
%!          {"array_inertial_scan"}, "imu_log_readers:described_layout";
%!          {"array_inertial_scan", 2}, ""};
%! for k = 1:rows (cases)
%!   lastwarn ("");
%!   fig = imu_log_plot (path, cases{k, 1}{:}, "Bins", 50, "File", file);
%!   [~, id] = lastwarn ();
%!   assert (id, cases{k, 2});
%!   assert (drawn_texts (fig), expected);
%!   close (fig);
%!   check_png (file);
%!   delete (file);
%! end
%! warned = warning ("off", "imu_log_readers:implausible_layout");
%! fig = imu_log_plot (path, "array_inertial_scan", 1, "Bins", 50, "File", file);
%! warning (warned);
%! texts = drawn_texts (fig);
%! close (fig);
%! assert (any (strcmp (expected, "IMU 2")) && ! any (strcmp (texts, "IMU 2")));   % one IMU drawn
%! delete (file);
%! delete ([path ".imu-log.json"]);
%! delete (path);
