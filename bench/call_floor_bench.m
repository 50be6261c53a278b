function call_floor_bench (tool_dir, sizes_mb, rounds)
  % Whole calls of each reader in Octave against the least such a call can cost (call_floor: the
  % same outputs, made and handed to Octave as the readers do, first touched on the read's
  % threads, with the log read once by a parallel pread and nothing decoded) and against
  % host_floor (the same outputs made by Octave's fill and copy). Clean logs of SIZES_MB MiB
  % (default [100 1000]) of each reader's format from TOOL_DIR/make_bench_log; medians of ROUNDS
  % (default 5) alternated rounds, every call in evalc as in whole_call_bench.
  %
  % The reader and both floors run on 4 KiB pages (huge_pages_allowed false), then the reader and
  % call_floor once more with huge pages allowed, where both advise their large outputs to take
  % them. Prints one line per case and one "ratio" line per case: reader / call_floor on each
  % kind of page, and host_floor / call_floor. The first call on huge pages in a round follows an
  % untimed read on huge pages (bench_paged_rounds), so that neither finds 4 KiB pieces.
  if (nargin < 2), sizes_mb = [100 1000]; end
  if (nargin < 3), rounds = 5; end
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() bench_remove_folder (folder));
  readers = {"array_inertial_scan", 4; "array_thermal_scan", 4; "single_float_scan", 0; "record14_scan", 0};
  printf ("%d threads, medians of %d alternated rounds\n", imu_log_threads (), rounds);
  printf ("%-26s %6s %9s %9s %9s %9s %9s %8s %8s %8s\n", "reader", "MB", "call s", "host s",
          "floor s", "huge s", "floor h s", "c/floor", "h/floor", "host/fl");
  for mb = sizes_mb
    for r = 1:rows (readers)
      run_case (tool_dir, folder, readers{r, :}, mb, rounds);
    end
  end
  huge_pages_allowed (true);
end

function run_case (tool_dir, folder, reader, n, mb, rounds)
  path = bench_log (tool_dir, folder, "clean", bench_frame_length (reader, n), mb);
  nout = 3 - 2 * strcmp (reader, "record14_scan");
  n8 = uint8 (n);
  read = @() feval (reader, path, n8);
  if (! strncmp (reader, "array_", 6)), read = @() feval (reader, path); end
  huge_pages_allowed (false);
  out = outputs_of (read, nout);
  K = columns (out{1});
  floor_call = @() call_floor (reader, n, K, path);
  check_shapes (reader, out, outputs_of (floor_call, nout));
  clear out
  calls = {read, @() host_floor(reader, n, K), floor_call, read, floor_call};
  huge = [false false false true true];
  t = median (bench_paged_rounds (calls, huge, rounds, nout, read), 1);
  printf ("%-26s %6.0f %9.4f %9.4f %9.4f %9.4f %9.4f %8.2f %8.2f %8.2f\n",
          sprintf ("%s N=%d", reader, n), mb, t, t(1) / t(3), t(4) / t(5), t(2) / t(3));
  printf ("call floor ratio, %s N=%d, %.0f MB: reader / floor %.2f (%.4f / %.4f s), huge pages %.2f, host_floor / floor %.2f\n",
          reader, n, mb, t(1) / t(3), t(1), t(3), t(4) / t(5), t(2) / t(3));
  fflush (stdout);
  delete (path);
end

function check_shapes (reader, expected, got)
  % The floor's outputs must be the reader's in class and size, or the comparison means nothing.
  for i = 1:numel (expected)
    if (! strcmp (class (expected{i}), class (got{i})) || ! isequal (size (expected{i}), size (got{i})))
      error ("call_floor's output %d differs from %s's in class or size", i, reader);
    end
  end
end

function out = outputs_of (f, nout)
  out = cell (1, nout);
  evalc ("[out{:}] = f ();");
end
