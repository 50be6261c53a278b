function companions_memory (path, reader, n, part_frames, loop)
  % companions_memory (path, reader, n, part_frames, loop)
  %
  % One memory case of companions_bench, run alone in a fresh octave-cli: reads the log PATH in
  % parts of PART_FRAMES frames with LOOP ("imu_log_read", each part cleared once used, or
  % "imu_log_reader", each part replaced by the next) and prints the growth of the process's
  % peak resident size (VmHWM) over the loop as "growth_kib=<KiB>". The MEX files are loaded,
  % and a first small part read, before the peak is first taken.
  imu_log_read (path, reader, n, "MaxFrames", 1);
  before = peak_kib ();
  frames = 0;
  if (strcmp (loop, "imu_log_read"))
    start = 0;
    done = false;
    while (! done)
      part = imu_log_read (path, reader, n, "Start", start, "MaxFrames", part_frames);
      frames += columns (part.inertial);
      start = part.next;
      done = part.done;
      clear part;
    end
  else
    r = imu_log_reader (path, reader, n, "MaxFrames", part_frames);
    while (hasdata (r))
      part = read (r);
      frames += columns (part.inertial);
    end
  end
  printf ("frames=%d growth_kib=%d\n", frames, peak_kib () - before);
end

function kib = peak_kib ()
  status = fileread ("/proc/self/status");
  kib = str2double (regexp (status, 'VmHWM:\s*(\d+)', "tokens", "once"){1});
end
