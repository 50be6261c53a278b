function companions_bench (tool_dir, sizes_mb, rounds, memory_mb)
  % companions_bench (tool_dir, sizes_mb, rounds, memory_mb)
  %
  % The companions against the whole read, on clean array_inertial_scan logs of 4 IMUs (58-byte
  % frames) from TOOL_DIR/make_bench_log. Prints numbers only; nothing here is a test.
  %   - imu_log_info against the reader's whole call on the same log (target <= 0.2 x);
  %   - the log read in parts of 100000 frames with imu_log_read against the whole read
  %     (target <= 1.1 x);
  %   - the parts loop's peak memory: VmHWM growth in a fresh octave-cli per case, with
  %     imu_log_read (each part cleared once used) and with imu_log_reader, against one part's
  %     outputs (target <= 2.5 x one part + 64 MB, the same at every log size);
  %   - imu_log_guess on clean, damaged and 0xAA-garbage logs (target < 1 s).
  % SIZES_MB (default 1024) are the logs of the time comparisons, medians of ROUNDS (default 3)
  % alternated rounds; MEMORY_MB (default [1024 4096]) the logs of the memory cases.
  if (nargin < 2), sizes_mb = 1024; end
  if (nargin < 3), rounds = 3; end
  if (nargin < 4), memory_mb = [1024 4096]; end
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() bench_remove_folder (folder));
  reader = "array_inertial_scan";
  n = 4;
  L = 58;
  part_frames = 100000;

  printf ("%-58s %8s %10s %10s %7s %7s\n", "case", "MB", "companion", "whole s", "ratio", "target");
  for mb = sizes_mb
    path = bench_log (tool_dir, folder, "clean", L, mb);
    whole = @() whole_read (path, n);
    info = @() imu_log_info (path, reader, n);
    parts = @() read_in_parts (path, reader, n, part_frames);
    % The same frames and marks, checked once before timing.
    [K, marks] = whole ();
    survey = info ();
    [parts_K, parts_marks] = parts ();
    if (! isequal ([survey.frames survey.marks; parts_K parts_marks], [K marks; K marks]))
      error ("the companions disagree with the whole read on %s", path);
    end
    t = median (bench_alternated ({whole, info, parts}, rounds), 1);
    printf ("%-58s %8.0f %10.3f %10.3f %7.3f %7s\n", "imu_log_info / whole read", mb, t(2), t(1),
            t(2) / t(1), "0.2");
    printf ("%-58s %8.0f %10.3f %10.3f %7.3f %7s\n",
            sprintf ("parts of %d frames / whole read", part_frames), mb, t(3), t(1), t(3) / t(1),
            "1.1");
    fflush (stdout);
    delete (path);
  end

  part_mb = part_frames * (6 * n * 2 + 4 + 12 * n + 4) / 2^20;
  printf ("\n%-58s %8s %10s %10s %7s %7s\n", "parts loop, peak memory", "MB", "growth MB",
          "part MB", "ratio", "limit");
  for mb = memory_mb
    path = bench_log (tool_dir, folder, "clean", L, mb);
    for loop = {"imu_log_read", "imu_log_reader"}
      growth_mb = fresh_process_growth (path, reader, n, part_frames, loop{1});
      printf ("%-58s %8.0f %10.1f %10.1f %7.2f %7.1f\n", sprintf ("%s loop", loop{1}), mb,
              growth_mb, part_mb, growth_mb / part_mb, 2.5 * part_mb + 64);
      fflush (stdout);
    end
    delete (path);
  end

  printf ("\n%-58s %10s %7s\n", "imu_log_guess", "seconds", "target");
  for kind = {"clean", "damaged", "garbage"}
    path = bench_log (tool_dir, folder, kind{1}, L, 16);
    guesses = imu_log_guess (path);
    t = median (bench_alternated ({@() imu_log_guess(path)}, max (rounds, 3)));
    label = sprintf ("%s log, %d guesses", kind{1}, numel (guesses));
    if (! isempty (guesses))
      label = sprintf ("%s (first %s N=%d)", label, guesses(1).reader, guesses(1).imu_count);
    end
    printf ("%-58s %10.3f %7s\n", label, t, "1");
    delete (path);
  end
end

function [K, marks] = whole_read (path, n)
  printed = evalc ("[imu, ts, raw] = array_inertial_scan (path, uint8 (n));");
  K = columns (imu);
  marks = numel (printed);
end

function [K, marks] = read_in_parts (path, reader, n, part_frames)
  K = 0;
  marks = 0;
  start = 0;
  done = false;
  while (! done)
    part = imu_log_read (path, reader, n, "Start", start, "MaxFrames", part_frames);
    K += columns (part.inertial);
    marks += part.marks;
    start = part.next;
    done = part.done;
    clear part;
  end
end

function growth_mb = fresh_process_growth (path, reader, n, part_frames, loop)
  here = fileparts (mfilename ("fullpath"));
  mex_dir = fileparts (which ("imu_log_read"));
  command = sprintf (["octave-cli --no-history --norc --quiet --eval \"addpath('%s', '%s'); " ...
                      "companions_memory('%s', '%s', %d, %d, '%s')\""], mex_dir, here, path,
                     reader, n, part_frames, loop);
  [status, output] = system (command);
  growth = regexp (output, 'growth_kib=(\d+)', "tokens", "once");
  if (status != 0 || isempty (growth))
    error ("the memory case failed:\n%s", output);
  end
  growth_mb = str2double (growth{1}) / 1024;
end
