function small_log_bench (tool_dir, old_dir, sizes_mb, rounds)
  % Small logs, where a call's fixed costs show: each reader of this build against the same
  % reader of an earlier build, whose MEX files are in OLD_DIR renamed <reader>_old.mex, in
  % alternated rounds of batched calls in one session. Prints the median time per call of each
  % and their ratio. Logs come from TOOL_DIR/make_bench_log.
  if (nargin < 3), sizes_mb = [0.25 1 3.5]; end
  if (nargin < 4), rounds = 21; end
  addpath (old_dir);
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() bench_remove_folder (folder));
  readers = {"array_inertial_scan", 4; "array_thermal_scan", 4; "single_float_scan", 0; "record14_scan", 0};
  printf ("%-22s %6s %12s %12s %7s\n", "reader", "MB", "this s", "earlier s", "ratio");
  for mb = sizes_mb
    batch = max (1, round (20 / mb));
    for r = 1:rows (readers)
      [reader, n] = readers{r, :};
      path = bench_log (tool_dir, folder, "clean", bench_frame_length (reader, n), mb);
      args = {path};
      if (n > 0), args{end+1} = uint8 (n); end
      nout = 3 - 2 * strcmp (reader, "record14_scan");
      calls = {@() feval (reader, args{:}), @() feval ([reader "_old"], args{:})};
      times = zeros (rounds, 2);
      for k = 1:rounds
        for c = 1:2
          out = cell (1, nout);
          tic;
          for b = 1:batch
            [out{:}] = calls{c} ();
          end
          times(k, c) = toc / batch;
        end
      end
      m = median (times);
      printf ("%-22s %6.2f %12.6f %12.6f %7.3f\n", reader, mb, m(1), m(2), m(1) / m(2));
    end
  end
end
