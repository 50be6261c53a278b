function path = bench_log (tool_dir, folder, kind, L, mb)
  % A log of MB MiB of KIND frames of L bytes in FOLDER, made by TOOL_DIR/make_bench_log; an
  % error when it could not be made, so that no timing is taken of a missing file.
  path = fullfile (folder, sprintf ("%s_%d_%g.bin", kind, L, mb));
  status = system (sprintf ("'%s/make_bench_log' '%s' %s %d %d", tool_dir, path, kind, L,
                            round (mb * 2^20)));
  if (status != 0), error ("make_bench_log failed"); end
end
