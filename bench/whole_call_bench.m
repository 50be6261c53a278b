function whole_call_bench (tool_dir, sizes_mb, rounds, large)
  % Whole calls of each reader in Octave against the host floor (host_floor: the same outputs,
  % each byte written once), a vectorised m-code reader (vectorised_scan) and the straightforward
  % design (straightforward_scan). Logs come from TOOL_DIR/make_bench_log. Every call runs in
  % evalc, so that marks cost the same capture for all. Prints medians of ROUNDS alternated
  % rounds and their ratios to the floor. LARGE adds a 2.2 GiB log for the growth check.
  if (nargin < 2), sizes_mb = [100 500]; end
  if (nargin < 3), rounds = 5; end
  if (nargin < 4), large = false; end
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() remove_folder (folder));
  readers = {"array_inertial_scan", 4; "array_thermal_scan", 4; "single_float_scan", 0; "record14_scan", 0};
  printf ("%-26s %-8s %6s %9s %9s %7s %7s %7s\n", "reader", "log", "MB", "call s", "floor s",
          "ratio", "m-code", "plain");
  for mb = sizes_mb
    for r = 1:rows (readers)
      run_case (tool_dir, folder, readers{r, :}, "clean", mb, rounds);
    end
  end
  run_case (tool_dir, folder, "array_inertial_scan", 0, "clean", 100, rounds);
  for r = 1:rows (readers)
    run_case (tool_dir, folder, readers{r, :}, "damaged", 100, rounds);
  end
  garbage_case (tool_dir, folder, rounds);
  if (large)
    small = run_case (tool_dir, folder, "record14_scan", 0, "clean", 100, rounds);
    big = run_case (tool_dir, folder, "record14_scan", 0, "clean", 2.2 * 1024, 3);
    printf ("growth: time per byte at 2.2 GiB / at 100 MB = %.2f\n", (big / 2.2 / 1024) / (small / 100));
  end
end

function call_s = run_case (tool_dir, folder, reader, n, kind, mb, rounds)
  path = make_log (tool_dir, folder, kind, bench_frame_length (reader, n), mb);
  n8 = uint8 (n);
  nout = 3 - 2 * strcmp (reader, "record14_scan");
  read = @() feval (reader, path, n8);
  if (! strncmp (reader, "array_", 6)), read = @() feval (reader, path); end
  plain = @() straightforward_scan (reader, path, n8);
  % The same outputs and marks as the straightforward design, checked once before timing.
  [out, marks] = outputs_of (read, nout);
  [expected, expected_marks] = outputs_of (plain, nout);
  if (! same_bits (out, expected) || ! strcmp (marks, expected_marks))
    error ("%s on the %s log differs from the straightforward design", reader, kind);
  end
  K = columns (out{1});
  calls = {read, @() host_floor (reader, n, K), plain};
  if (strcmp (kind, "clean"))
    calls{end+1} = @() vectorised_scan (reader, path, n8);
  end
  t = median (alternated (calls, rounds, nout), 1);
  m_code = NaN;
  if (numel (t) > 3), m_code = t(4) / t(2); end
  printf ("%-26s %-8s %6.0f %9.4f %9.4f %7.2f %7.2f %7.2f\n", sprintf ("%s N=%d", reader, n),
          kind, mb, t(1), t(2), t(1) / t(2), m_code, t(3) / t(2));
  fflush (stdout);
  delete (path);
  call_s = t(1);
end

function garbage_case (tool_dir, folder, rounds)
  path = make_log (tool_dir, folder, "garbage", 3, 20);
  calls = {@() array_inertial_scan(path, uint8 (1)), @() array_inertial_scan(path, uint8 (255)), ...
           @() straightforward_scan("array_inertial_scan", path, uint8 (1))};
  [~, marks] = outputs_of (calls{1}, 3);
  t = median (alternated (calls, max (1, ceil (rounds / 2)), 3), 1);
  printf ("garbage 20 MB, %d marks at N=1: N=1 %.3f s, N=255 %.3f s (N=255 / N=1 %.2f), plain N=1 %.3f s (N=1 / plain %.2f)\n",
          numel (marks), t(1), t(2), t(2) / t(1), t(3), t(1) / t(3));
  delete (path);
end

function path = make_log (tool_dir, folder, kind, L, mb)
  path = fullfile (folder, sprintf ("%s_%d.bin", kind, L));
  status = system (sprintf ("'%s/make_bench_log' '%s' %s %d %d", tool_dir, path, kind, L,
                            round (mb * 2^20)));
  if (status != 0), error ("make_bench_log failed"); end
end

function times = alternated (calls, rounds, nout)
  % One call of each per round, in turn, so that drifts of the machine hit all alike.
  times = zeros (rounds, numel (calls));
  for r = 1:rounds
    for c = 1:numel (calls)
      f = calls{c};
      tic;
      evalc ("outputs = cell (1, nout); [outputs{:}] = f ();");
      times(r, c) = toc;
      clear outputs;
    end
  end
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

function remove_folder (folder)
  confirm_recursive_rmdir (false, "local");
  rmdir (folder, "s");
end
