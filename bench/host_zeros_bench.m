function host_zeros_bench (tool_dir, mb, rounds)
  % How close each reader's whole call in Octave comes to what Octave itself spends to make
  % arrays of its outputs' classes and shapes (zeros, which fills every element on the calling
  % thread), both against host_floor on 4 KiB pages. Octave copies every array a MEX file makes
  % with mxCreate* into a zero-filled one of its own on return, so the readers have the scan write
  % straight into arrays Octave made with zeros; zeros of the outputs is then the least such a
  % call can take, however many threads scan. Logs of MB megabytes from TOOL_DIR/make_bench_log;
  % medians of ROUNDS alternated rounds. In a session started with
  % GLIBC_TUNABLES=glibc.malloc.hugetlb=1 the reader and zeros take huge pages, the floor never.
  if (nargin < 2), mb = 500; end
  if (nargin < 3), rounds = 5; end
  session = "normal";
  if (! isempty (strfind (getenv ("GLIBC_TUNABLES"), "glibc.malloc.hugetlb=1")))
    session = "tunable";
  end
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() bench_remove_folder (folder));
  readers = {"array_inertial_scan", 4; "array_thermal_scan", 4; "single_float_scan", 0; "record14_scan", 0};
  printf ("%s session, %d MB logs, %d threads, medians of %d rounds\n", session, mb,
          imu_log_threads (), rounds);
  printf ("%-24s %9s %9s %9s %9s %13s %12s\n", "reader", "floor s", "read s", "zeros s",
          "MB out", "read / floor", "zeros/floor");
  huge = strcmp (session, "tunable");
  for r = 1:rows (readers)
    [reader, n] = readers{r, :};
    path = bench_log (tool_dir, folder, "clean", bench_frame_length (reader, n), mb);
    nout = 3 - 2 * strcmp (reader, "record14_scan");
    n8 = uint8 (n);
    read = @() feval (reader, path, n8);
    if (! strncmp (reader, "array_", 6)), read = @() feval (reader, path); end
    outputs = cell (1, nout);
    evalc ("[outputs{:}] = read ();");
    shapes = cellfun (@size, outputs, "uniformoutput", false);
    classes = cellfun (@class, outputs, "uniformoutput", false);
    out_mb = sum (cellfun (@(x) numel (x) * bytes_of (class (x)), outputs)) / 1e6;
    K = columns (outputs{1});
    clear outputs
    calls = {@() host_floor(reader, n, K), read, @() make_zeros(shapes, classes)};
    t = median (bench_paged_rounds (calls, [false huge huge], rounds, nout, calls{3}), 1);
    printf ("%-24s %9.4f %9.4f %9.4f %9.1f %13.2f %12.2f\n", sprintf ("%s N=%d", reader, n),
            t(1), t(2), t(3), out_mb, t(2) / t(1), t(3) / t(1));
    fflush (stdout);
    delete (path);
  end
end

function varargout = make_zeros (shapes, classes)
  for k = 1:numel (shapes)
    varargout{k} = zeros (shapes{k}, classes{k});
  end
end

function b = bytes_of (cls)
  switch (cls)
    case {"uint8", "int8"}, b = 1;
    case {"int16", "uint16"}, b = 2;
    case {"int32", "uint32", "single"}, b = 4;
    otherwise, b = 8;
  end
end
