function first_call_bench (reader, n, path, variant, results)
  % The first call of a session against the warm calls after it: run in a fresh octave-cli per
  % measurement (run_benchmarks.sh does), it times READER's first call on the log at PATH, which
  % pays for loading the MEX file and for memory the process has never used, then three more
  % calls, and prints both. VARIANT is "4k" (huge pages disallowed), "huge" (allowed, so that the
  % outputs the reader advises take them), "tunable" (allowed, in a session started with
  % GLIBC_TUNABLES=glibc.malloc.hugetlb=1) or "floor" (host_floor's outputs for the same frames,
  % on 4 KiB pages). RESULTS, when given, is a file that gets one line for huge_page_table.
  if (nargin < 5), results = ""; end
  if (strcmp (variant, "tunable") && isempty (strfind (getenv ("GLIBC_TUNABLES"), "glibc.malloc.hugetlb=1")))
    error ("first_call_bench: the tunable variant needs GLIBC_TUNABLES=glibc.malloc.hugetlb=1");
  end
  n8 = uint8 (n);
  nout = 3 - 2 * strcmp (reader, "record14_scan");
  if (strcmp (variant, "floor"))
    info = dir (path);  % clean logs: every frame is accepted
    K = floor (info.bytes / bench_frame_length (reader, n));
    f = @() host_floor (reader, n, K);
  elseif (strncmp (reader, "array_", 6))
    f = @() feval (reader, path, n8);
  else
    f = @() feval (reader, path);
  end
  huge_pages_allowed (! any (strcmp (variant, {"4k", "floor"})));
  times = zeros (1, 4);
  for c = 1:numel (times)
    tic;
    evalc ("outputs = cell (1, nout); [outputs{:}] = f ();");
    times(c) = toc;
    clear outputs;
  end
  info = dir (path);
  mb = info.bytes / 2^20;
  printf ("%-22s N=%-3d %7.2f MB %-8s first %.4f s, warm %.4f s\n", reader, n, mb, variant,
          times(1), median (times(2:end)));
  if (! isempty (results))
    fid = fopen (results, "a");
    fprintf (fid, "first|%s|%s|%d|clean|%.2f|%.6f|%.6f\n", variant, reader, n, mb, times(1),
             median (times(2:end)));
    fclose (fid);
  end
end
