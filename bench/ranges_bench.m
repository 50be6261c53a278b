function ranges_bench (tool_dir, summary_mb, range_mb, rounds)
  % ranges_bench (tool_dir, summary_mb, range_mb, rounds)
  %
  % The index, ranges and summaries, on damaged array_inertial_scan logs of 64 IMUs (778-byte
  % frames, 5 % of them hit, stamps that count 10 ticks a frame) from TOOL_DIR/make_bench_log,
  % and the summary again on a log whose stamps are random (every step a new one: the worst
  % case for the median step's histogram, which imu_log_info pays too). Prints numbers only; nothing here is
  % a test.
  %   - imu_log_summary against imu_log_info on a log of SUMMARY_MB (default 1024) MB
  %     (target <= 1.5 x), and the 45 s it replaces: a Chan update over imu_log_reader parts in
  %     m-code, on the first 256 MB only, scaled;
  %   - imu_log_index on a log of RANGE_MB (default 4096) MB against imu_log_info, and then
  %     10000 frames from the middle of it read through the index (target well under 1 s),
  %     and the same range read without one (the index built for the call); then half the
  %     log read and summarised through the index on one thread and on the default threads,
  %     beside the whole read (info s column: the whole read's, or imu_log_info's).
  % Times are medians of ROUNDS (default 3) alternated rounds, with the log in the page cache.
  if (nargin < 2), summary_mb = 1024; end
  if (nargin < 3), range_mb = 4096; end
  if (nargin < 4), rounds = 3; end
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() bench_remove_folder (folder));
  reader = "array_inertial_scan";
  n = 64;
  L = 12 * n + 10;

  printf ("%-52s %8s %10s %10s %7s %7s\n", "case", "MB", "seconds", "info s", "ratio", "target");
  for kind = {"damaged", "stamped"}
    path = bench_log (tool_dir, folder, kind{1}, L, summary_mb);
    info = @() imu_log_info (path, reader, n);
    summary = @() imu_log_summary (path, reader, n);
    info ();
    t = median (bench_alternated ({info, summary}, rounds), 1);
    label = sprintf ("imu_log_summary / imu_log_info (%s stamps)", ...
                     merge (strcmp (kind{1}, "stamped"), "steady", "random"));
    printf ("%-52s %8.0f %10.3f %10.3f %7.2f %7s\n", label, summary_mb, t(2), t(1), t(2) / t(1), "1.5");
    fflush (stdout);
  end
  m_code = m_code_statistics (path, reader, n, 256 * 2^20);
  printf ("%-52s %8.0f %10.3f %10.3f %7.2f %7s\n", "m-code parts update (256 MB, scaled)",
          summary_mb, m_code * summary_mb / 256, t(1), m_code * summary_mb / 256 / t(1), "-");
  fflush (stdout);
  delete (path);

  path = bench_log (tool_dir, folder, "stamped", L, range_mb);
  info = @() imu_log_info (path, reader, n);
  info ();
  index = @() imu_log_index (path, reader, n);
  t = median (bench_alternated ({info, index}, rounds), 1);
  printf ("%-52s %8.0f %10.3f %10.3f %7.2f %7s\n", "imu_log_index / imu_log_info", range_mb,
          t(2), t(1), t(2) / t(1), "1");
  idx = index ();
  middle = floor (idx.frames / 2);
  wanted = [middle, middle + 9999];
  through = @() imu_log_read (path, reader, n, "Frames", wanted, "Index", idx);
  part = through ();
  assert (columns (part.inertial), 10000);
  t_range = median (bench_alternated ({through}, max (rounds, 5)));
  printf ("%-52s %8.0f %10.4f %10.3f %7s %7s\n", "10000 frames from the middle, through the index",
          range_mb, t_range, t(1), "-", "< 1 s");
  t_built = median (bench_alternated ({@() imu_log_read(path, reader, n, "Frames", wanted)}, rounds));
  printf ("%-52s %8.0f %10.3f %10.3f %7s %7s\n", "the same range, index built for the call",
          range_mb, t_built, t(1), "-", "-");
  fflush (stdout);
  % Half the log through the index, read and summarised on one thread and on the default
  % threads (imu_log_threads), alternated; against the whole read on the default threads.
  half = [floor(idx.frames / 4), floor(3 * idx.frames / 4)];
  whole_read = @() imu_log_read (path, reader, n);
  half_on = @(threads) on_threads (threads, @() imu_log_read (path, reader, n, "Frames", half, ...
                                                              "Index", idx));
  half_summary_on = @(threads) on_threads (threads, @() imu_log_summary (path, reader, n, ...
                                                                         "Frames", half, "Index", idx));
  t_half = median (bench_alternated ({@() half_on(1), @() half_on(0), whole_read, ...
                                      @() half_summary_on(1), @() half_summary_on(0)}, rounds), 1);
  printf ("%-52s %8.0f %10.3f %10.3f %7.2f %7s\n", "half the log through the index, 1 thread",
          range_mb, t_half(1), t_half(3), t_half(1) / t_half(3), "-");
  printf ("%-52s %8.0f %10.3f %10.3f %7.2f %7s\n", "half the log through the index, default threads",
          range_mb, t_half(2), t_half(3), t_half(2) / t_half(3), "0.5");
  printf ("%-52s %8.0f %10.3f %10.3f %7.2f %7s\n", "summary of that half, 1 thread",
          range_mb, t_half(4), t(1), t_half(4) / t(1), "-");
  printf ("%-52s %8.0f %10.3f %10.3f %7.2f %7s\n", "summary of that half, default threads",
          range_mb, t_half(5), t(1), t_half(5) / t(1), "-");
  delete (path);
end

function on_threads (threads, call)
  % CALL with imu_log_threads set to THREADS, and the setting put back.
  old = imu_log_threads (threads);
  call ();
  imu_log_threads (old);
end

function seconds = m_code_statistics (path, reader, n, bytes)
  % What the summary replaces: per-channel mean and variance by hand, over parts read with
  % imu_log_reader, over the first BYTES of the log.
  tic;
  r = imu_log_reader (path, reader, n, "Raw", false);
  count = 0;
  mu = zeros (6 * n, 1);
  m2 = zeros (6 * n, 1);
  while (hasdata (r))
    part = read (r);
    x = double (part.inertial);
    k = columns (x);
    if (k > 0)
      block_mean = sum (x, 2) / k;
      delta = block_mean - mu;
      joined = count + k;
      mu = mu + delta * (k / joined);
      m2 = m2 + sum ((x - block_mean) .^ 2, 2) + delta .^ 2 * (count * k / joined);
      count = joined;
    end
    if (progress (r) * dir (path).bytes >= bytes)
      break;
    end
  end
  seconds = toc;
end
