function install_package_check (tarball)
  % install_package_check (tarball)
  %
  % Installs the Octave package TARBALL into a temporary package prefix, as a user would with
  % pkg install, loads it, reads the sample logs with all four readers, shows their help, runs
  % pkg test on the package's built-in tests, and removes everything again. The user's own
  % package lists and folders are never touched. Raises an error on the first failure.
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  addpath (fullfile (root, "examples"));
  prefix = tempname ();
  mkdir (prefix);
  pkg ("prefix", fullfile (prefix, "packages"), fullfile (prefix, "arch"));
  pkg ("local_list", fullfile (prefix, "octave_packages"));
  pkg ("global_list", fullfile (prefix, "global_packages"));
  unwind_protect
    % -local throughout: run as root, pkg would otherwise act for every user.
    pkg ("install", "-local", tarball);
    check_description ();
    pkg ("load", "imu_log_readers");
    check_readers_come_from (prefix);
    check_sample_logs (fullfile (prefix, "logs"));
    check_help ();
    passed = check_built_in_tests (prefix);
    pkg ("unload", "imu_log_readers");
    pkg ("uninstall", "-local", "imu_log_readers");
    if (! isempty (pkg ("list")))
      error ("imu_log_readers is still installed after pkg uninstall");
    end
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, "local");
    rmdir (prefix, "s");
  end_unwind_protect
  printf ("installed, loaded and removed %s; pkg test passed %d tests\n", tarball, passed);
end

function check_readers_come_from (prefix)
  for name = {"array_inertial_scan", "array_thermal_scan", "single_float_scan", "record14_scan", ...
              "imu_log_info", "imu_log_guess", "imu_log_read", ...
              "imu_log_index", "imu_log_summary", "imu_log_plan", "imu_log_threads", "imu_log_envelope"}
    where = which (name{1});
    assert (strncmp (where, prefix, numel (prefix)), "%s comes from %s", name{1}, where);
    assert (strcmp (where(end-3:end), ".mex"), "%s resolves to %s, not its MEX file", name{1}, where);
  end
  for name = {"imu_log_reader", "unwrap_time_stamps", "imu_log_plot", "imu_log_datastore", "imu_log_part_store", "imu_log_part_columns"}
    where = file_in_loadpath ([name{1} ".m"]);
    assert (strncmp (where, prefix, numel (prefix)), "%s comes from %s", name{1}, where);
  end
end

function check_sample_logs (folder)
  paths = write_sample_logs (folder);
  printed = evalc ("[imu, ts, raw] = array_inertial_scan (paths.inertial, uint8 (4));");
  assert (printed, "**");   % the sample's damaged frame and stray byte
  assert ({class(imu), size(imu), class(ts), size(ts), class(raw), size(raw)}, ...
          {"int16", [24 199], "uint32", [1 199], "uint8", [52 199]});
  [temps, ts, raw] = array_thermal_scan (paths.thermal, uint8 (8));
  assert ({class(temps), size(temps), size(ts), size(raw)}, {"int16", [8 50], [1 50], [1 50 * 20]});
  [values, ts, raw] = single_float_scan (paths.float);
  assert ({class(values), size(values), size(ts), size(raw)}, {"single", [6 100], [1 100], [1 2800]});
  assert (ts(1:3), uint32 ([5 10 15]));
  records = record14_scan (paths.records);
  assert ({class(records), size(records)}, {"int32", [14 40]});
  assert (records(1:3, 2), int32 ([2; -2; 2]));
  info = imu_log_info (paths.inertial, "array_inertial_scan", 4);
  assert ([info.frames info.marks], [199 2]);
  assert (imu_log_guess (paths.records)(1).reader, "record14_scan");
  r = imu_log_reader (paths.float, "single_float_scan", "MaxFrames", 30);
  parts = 0;
  while (hasdata (r))
    part = read (r);
    parts += 1;
  end
  assert ([parts, part.time_stamps(end)], [4, uint32(500)]);
end

function check_description ()
  % pkg describe reads the DESCRIPTION's Depends: line, and fails on a package without one.
  printed = evalc ("pkg ('describe', '-verbose', 'imu_log_readers')");
  [found, status] = pkg ("describe", "imu_log_readers");
  assert ({numel(found), found{1}.name, status}, {1, "imu_log_readers", {"Not loaded"}});
  depends = found{1}.depends;
  assert ({numel(depends), depends{1}.package}, {1, "octave"});
  assert (compare_versions (OCTAVE_VERSION, depends{1}.version, depends{1}.operator), ...
          "this Octave, %s, is not one the package depends on", OCTAVE_VERSION);
  provided = cellfun (@(group) group.functions, found{1}.provides, "UniformOutput", false);
  assert (sort ([provided{:}]), sort ({"array_inertial_scan", "array_thermal_scan", ...
          "single_float_scan", "record14_scan", "imu_log_info", "imu_log_guess", ...
          "imu_log_index", "imu_log_summary", "imu_log_plan", "imu_log_threads", ...
          "imu_log_envelope", "imu_log_datastore", "imu_log_part_store", ...
          "imu_log_part_columns", "imu_log_read", "imu_log_reader", "unwrap_time_stamps", ...
          "imu_log_plot", "imu_log_describe", "imu_log_layout"}));
  % The description names every function it lists, the companions too.
  for name = [provided{:}]
    assert (! isempty (strfind (found{1}.description, name{1})), ...
            "the package's description does not name %s", name{1});
  end
  assert (! isempty (strfind (printed, "Depends on:")), "pkg describe -verbose shows:\n%s", ...
          printed);
end

function check_help ()
  text = evalc ("help array_inertial_scan");
  call = "[inertial, time_stamps, raw] = array_inertial_scan (filename, imuCount)";
  assert (! isempty (strfind (text, call)), "help array_inertial_scan shows no call form");
end

function passed = check_built_in_tests (folder)
  % pkg test writes its log, fntests.log, into the current folder.
  back = cd (folder);
  report = evalc ("pkg ('test', 'imu_log_readers')");
  cd (back);
  passed = regexp (report, 'PASS\s+(\d+)', "tokens", "once");
  failed = regexp (report, 'FAIL\s+(\d+)', "tokens", "once");
  if (isempty (passed) || isempty (failed) || str2double (passed{1}) == 0
      || str2double (failed{1}) != 0)
    error ("pkg test imu_log_readers:\n%s", report);
  end
  passed = str2double (passed{1});
end
