function large_log_example_check (mex_dir)
  % large_log_example_check (mex_dir)
  %
  % Runs examples/read_large_log_example.m at a small size (a 3 MB log of 255 IMUs, parts of 150
  % frames' bytes) with the readers in MEX_DIR, and checks its statistics against those of the
  % whole log read at once by array_inertial_scan, its counts against the reader's, that it
  % showed its progress on one line, that it guesses the layout when none is given, and that a
  % wrong IMU count stops it with the warning and no statistics. Raises an error when anything
  % differs.
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  addpath (mex_dir, fullfile (root, "examples"));
  path = [tempname() ".bin"];
  unwind_protect
    part_bytes = 150 * (12 * 255 + 4);
    printed = evalc ("stats = read_large_log_example (path, 3e6, 'array_inertial_scan', 255, part_bytes);");
    marks = evalc ("[imu, ~, ~] = array_inertial_scan (path, uint8 (255));");
    x = double (imu);
    assert ([stats.frames stats.marks stats.bytes], [columns(imu), numel(marks), 977 * 3070]);
    assert (stats.frames > 3 * 150, "the log takes more than three parts");
    assert (size (stats.mean), [6 255]);
    assert (stats.mean, reshape (mean (x, 2), 6, 255), 1e-9);
    assert (stats.std, reshape (std (x, 0, 2), 6, 255), 1e-9);
    assert (stats.plausible && stats.duration == 10 * (977 - 1));
    % Guessed, and with a wrong N: the warning, and no statistics.
    evalc ("guessed = read_large_log_example (path);");
    assert ([guessed.imu_count, guessed.frames], [255, stats.frames]);
    lastwarn ("");
    evalc ("wrong = read_large_log_example (path, [], 'array_inertial_scan', 254);");
    [~, id] = lastwarn ();
    assert (id, "imu_log_readers:implausible_layout");
    assert (! wrong.plausible && isempty (wrong.mean));
    line = regexp (printed, '\r[^\r\n]*100\.0 %[^\r\n]*\n', "match", "once");
    assert (! isempty (line), "no progress line ending at 100 %%:\n%s", printed);
    printf ("%d frames, %d marks, %d progress updates\n", stats.frames, stats.marks,
            numel (strfind (printed, "\r")));
  unwind_protect_cleanup
    if (exist (path, "file"))
      delete (path);
    end
  end_unwind_protect
end
