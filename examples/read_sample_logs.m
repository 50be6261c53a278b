function read_sample_logs (folder)
  % read_sample_logs (folder)
  %
  % Writes the sample logs into FOLDER and reads each with its reader, printing the outputs'
  % classes and sizes and their first columns. The inertial sample holds one damaged frame and
  % one stray byte, so its reader prints two marks "*".
  if (nargin < 1)
    folder = tempname ();
  end
  paths = write_sample_logs (folder);

  printf ("array_inertial_scan('%s', uint8(4))\n  marks: ", paths.inertial);
  [imu, ts, raw] = array_inertial_scan (paths.inertial, uint8 (4));
  printf ("\n");
  show ("inertial data", imu);
  show ("time stamps", ts);
  show ("raw data", raw);

  printf ("\narray_thermal_scan('%s', uint8(8))\n", paths.thermal);
  [temps, ts, raw] = array_thermal_scan (paths.thermal, uint8 (8));
  show ("temperature words", temps);
  show ("time stamps", ts);
  show ("raw data", raw);

  printf ("\nsingle_float_scan('%s')\n", paths.float);
  [values, ts, raw] = single_float_scan (paths.float);
  show ("inertial data", values);
  show ("time stamps", ts);
  show ("raw data", raw);

  printf ("\nrecord14_scan('%s')\n", paths.records);
  records = record14_scan (paths.records);
  show ("records", records);
end

function show (label, value)
  printf ("  %-18s %-7s %s", label, class (value), mat2str (size (value)));
  if (isempty (value))
    printf ("\n");
  elseif (rows (value) == 1)
    printf ("  first: %s\n", mat2str (value(1:min (end, 8)), 6));
  else
    printf ("  first column: %s\n", mat2str (value(:, 1)', 6));
  end
end
