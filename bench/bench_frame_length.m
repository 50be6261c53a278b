function L = bench_frame_length (reader, imu_count)
  % The frame length of READER's log format for IMU_COUNT IMUs.
  n = double (imu_count);
  switch (reader)
    case "array_inertial_scan", L = 12 * n + 10;
    case "array_thermal_scan",  L = 2 * n + 10;
    case "single_float_scan",   L = 34;
    case "record14_scan",       L = 62;
  end
end
