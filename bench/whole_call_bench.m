function whole_call_bench (tool_dir, sizes_mb, rounds, large, small_mb, results)
  % Whole calls of each reader in Octave against the host floor (host_floor: the same outputs,
  % each byte written once), a vectorised m-code reader (vectorised_scan) and the straightforward
  % design (straightforward_scan). Logs come from TOOL_DIR/make_bench_log. Every call runs in
  % evalc, so that marks cost the same capture for all. Prints medians of ROUNDS alternated
  % rounds and their ratios to the floor. LARGE adds a 2.2 GiB log for the growth check.
  %
  % Each call is timed with the process's huge pages set for it (huge_pages_allowed): the
  % reader, the floor and the other two designs on 4 KiB pages only, and the reader once more
  % with huge pages allowed ("huge"), where the outputs it advises take them. In a session
  % started with GLIBC_TUNABLES=glibc.malloc.hugetlb=1 that column is the reader under the
  % tunable, where every large allocation takes them, Octave's copy of the outputs included;
  % such a session times the readers and the floor only. The floor stays on 4 KiB pages in
  % both. SMALL_MB are logs under 4 MB, where each time is the mean of a batch of calls.
  % RESULTS, when given, is a file that gets one line per case for huge_page_table.
  if (nargin < 2), sizes_mb = [100 500]; end
  if (nargin < 3), rounds = 5; end
  if (nargin < 4), large = false; end
  if (nargin < 5), small_mb = [0.25 1 3.5]; end
  if (nargin < 6), results = ""; end
  session = "normal";
  if (tunable_set ()), session = "tunable"; end
  check_huge_pages (session);
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() bench_remove_folder (folder));
  readers = {"array_inertial_scan", 4; "array_thermal_scan", 4; "single_float_scan", 0; "record14_scan", 0};
  huge = "huge s";
  if (strcmp (session, "tunable")), huge = "tunable s"; end
  printf ("%-26s %-8s %6s %9s %9s %9s %7s %7s %7s %7s\n", "reader", "log", "MB", "call s",
          "floor s", huge, "ratio", "huge", "m-code", "plain");
  opts = struct ("session", session, "results", results, "rounds", rounds, "batch", 1);
  for mb = sizes_mb
    for r = 1:rows (readers)
      run_case (tool_dir, folder, readers{r, :}, "clean", mb, opts);
    end
  end
  for mb = small_mb
    batched = opts;
    batched.batch = max (1, round (8 / mb));
    for r = 1:rows (readers)
      run_case (tool_dir, folder, readers{r, :}, "clean", mb, batched);
    end
  end
  run_case (tool_dir, folder, "array_inertial_scan", 0, "clean", 100, opts);
  for r = 1:rows (readers)
    run_case (tool_dir, folder, readers{r, :}, "damaged", 100, opts);
  end
  if (strcmp (session, "tunable")), return; end
  garbage_case (tool_dir, folder, rounds);
  if (large)
    small = run_case (tool_dir, folder, "record14_scan", 0, "clean", 100, opts);
    opts.rounds = 3;
    big = run_case (tool_dir, folder, "record14_scan", 0, "clean", 2.2 * 1024, opts);
    printf ("growth: time per byte at 2.2 GiB / at 100 MB = %.2f\n", (big / 2.2 / 1024) / (small / 100));
  end
end

function call_s = run_case (tool_dir, folder, reader, n, kind, mb, opts)
  path = bench_log (tool_dir, folder, kind, bench_frame_length (reader, n), mb);
  n8 = uint8 (n);
  nout = 3 - 2 * strcmp (reader, "record14_scan");
  read = @() feval (reader, path, n8);
  if (! strncmp (reader, "array_", 6)), read = @() feval (reader, path); end
  plain = @() straightforward_scan (reader, path, n8);
  % The same outputs and marks as the straightforward design, on either kind of page, checked
  % once before timing; no more than two sets of outputs are held at a time.
  huge_pages_allowed (false);
  [expected, expected_marks] = outputs_of (plain, nout);
  K = columns (expected{1});
  for allow = [false true]
    huge_pages_allowed (allow);
    [out, marks] = outputs_of (read, nout);
    if (! same_bits (out, expected) || ! strcmp (marks, expected_marks))
      error ("%s on the %s log differs from the straightforward design", reader, kind);
    end
    clear out
  end
  clear expected
  % Reader and floor on 4 KiB pages, the reader on huge pages, then the other designs.
  calls = {read, @() host_floor(reader, n, K), read};
  huge = [false false true];
  if (strcmp (opts.session, "normal"))
    calls{end+1} = plain;
    if (strcmp (kind, "clean")), calls{end+1} = @() vectorised_scan (reader, path, n8); end
  end
  huge(end+1:numel (calls)) = false;
  t = median (alternated (calls, huge, opts.rounds, nout, opts.batch), 1);
  t(end+1:5) = NaN;
  printf ("%-26s %-8s %6.2f %9.4f %9.4f %9.4f %7.2f %7.2f %7.2f %7.2f\n",
          sprintf ("%s N=%d", reader, n), kind, mb, t(1), t(2), t(3), t(1) / t(2), t(3) / t(2),
          t(5) / t(2), t(4) / t(2));
  fflush (stdout);
  if (! isempty (opts.results))
    fid = fopen (opts.results, "a");
    fprintf (fid, "warm|%s|%s|%d|%s|%.2f|%.6f|%.6f|%.6f|%.6f|%.6f\n", opts.session, reader, n,
             kind, mb, t(1:5));
    fclose (fid);
  end
  delete (path);
  call_s = t(1);
end

function garbage_case (tool_dir, folder, rounds)
  path = bench_log (tool_dir, folder, "garbage", 3, 20);
  calls = {@() array_inertial_scan(path, uint8 (1)), @() array_inertial_scan(path, uint8 (255)), ...
           @() straightforward_scan("array_inertial_scan", path, uint8 (1))};
  [~, marks] = outputs_of (calls{1}, 3);
  t = median (alternated (calls, false (1, 3), max (1, ceil (rounds / 2)), 3, 1), 1);
  printf ("garbage 20 MB, %d marks at N=1: N=1 %.3f s, N=255 %.3f s (N=255 / N=1 %.2f), plain N=1 %.3f s (N=1 / plain %.2f)\n",
          numel (marks), t(1), t(2), t(2) / t(1), t(3), t(1) / t(3));
  delete (path);
end

function times = alternated (calls, huge, rounds, nout, batch)
  % One call of each per round, in turn, so that drifts of the machine hit all alike; each time
  % is the mean of BATCH calls, with huge pages allowed for call c when HUGE(c) is.
  times = zeros (rounds, numel (calls));
  for r = 1:rounds
    for c = 1:numel (calls)
      f = calls{c};
      huge_pages_allowed (huge(c));
      tic;
      for b = 1:batch
        evalc ("outputs = cell (1, nout); [outputs{:}] = f ();");
      end
      times(r, c) = toc / batch;
      clear outputs;
    end
  end
  huge_pages_allowed (true);
end

function [out, marks] = outputs_of (f, nout)
  out = cell (1, nout);
  marks = evalc ("[out{:}] = f ();");
end

function same = same_bits (a, b)
  % Outputs compared bit for bit: random float fields hold NaNs, which isequal never matches.
  same = numel (a) == numel (b);
  for i = 1:numel (a)
    same = same && strcmp (class (a{i}), class (b{i})) && isequal (size (a{i}), size (b{i})) ...
           && isequal (typecast (a{i}(:), "uint8"), typecast (b{i}(:), "uint8"));
  end
end

function yes = tunable_set ()
  yes = ! isempty (strfind (getenv ("GLIBC_TUNABLES"), "glibc.malloc.hugetlb=1"));
end

function check_huge_pages (session)
  % Huge pages that a plain 64 MiB array takes (the tunable's doing, or a system that gives them
  % to all memory): none in a normal session on a system that gives them only where advised, all
  % of it in a tunable session, whose figures would mean nothing otherwise.
  huge_pages_allowed (true);
  before = anon_huge_kib ();
  probe = ones (2^23, 1);
  taken = (anon_huge_kib () - before) / 1024;
  clear probe
  printf ("session: %s; a 64 MiB array took %.0f MiB of huge pages\n", session, taken);
  if (strcmp (session, "tunable") && taken < 32)
    error ("GLIBC_TUNABLES=glibc.malloc.hugetlb=1 did not take effect (glibc 2.35 or later on Linux needed)");
  end
end

function kib = anon_huge_kib ()
  % Anonymous memory of this process on huge pages (Linux); 0 where that cannot be read.
  kib = 0;
  fid = fopen ("/proc/self/smaps_rollup", "r");
  if (fid < 0), return; end
  text = fread (fid, Inf, "char=>char")';
  fclose (fid);
  found = regexp (text, 'AnonHugePages:\s*(\d+)', "tokens", "once");
  if (! isempty (found)), kib = str2double (found{1}); end
end
