function compare_builds (old_mex, new_mex, tool_dir, mb, rounds)
  % compare_builds (old_mex, new_mex, tool_dir, mb, rounds)
  %
  % The same whole calls with two builds of the readers, alternated round by round in this one
  % session, so that the machine's drift hits both alike: the reader's whole read, the parts
  % loop of imu_log_reader at its default part size, imu_log_info, imu_log_summary, and a range
  % of 10000 frames from the middle through an index. OLD_MEX and NEW_MEX are the folders of the
  % two builds' MEX files, TOOL_DIR holds make_bench_log; a clean array_inertial_scan log of 4
  % IMUs of MB megabytes (default 1024) is written once. Prints medians of ROUNDS (default 5)
  % and new / old; nothing here is a test.
  if (nargin < 4), mb = 1024; end
  if (nargin < 5), rounds = 5; end
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() bench_remove_folder (folder));
  path = bench_log (tool_dir, folder, "clean", 58, mb);
  reader = "array_inertial_scan";
  n = 4;
  builds = {old_mex, new_mex};
  index_files = {fullfile(folder, "old.idx"), fullfile(folder, "new.idx")};
  for b = 1:2
    addpath (builds{b});
    imu_log_index (path, reader, n, "Save", index_files{b});
    rmpath (builds{b});
  end
  cases = {"whole read", @(b) whole_read (path, n);
           "imu_log_reader parts loop", @(b) parts_loop (path, reader, n);
           "imu_log_info", @(b) imu_log_info (path, reader, n);
           "imu_log_summary", @(b) imu_log_summary (path, reader, n);
           "10000 frames from the middle, index", @(b) middle_range (path, reader, n, index_files{b})};
  times = zeros (rows (cases), 2, rounds);
  for r = 1:rounds
    for b = [1 2] + (mod (r, 2) == 0) * [1 -1]  % alternate which build goes first
      addpath (builds{b});
      for c = 1:rows (cases)
        f = cases{c, 2};
        tic;
        f (b);
        times(c, b, r) = toc;
      end
      rmpath (builds{b});
    end
  end
  printf ("%-40s %10s %10s %8s  (%d MB, medians of %d)\n", "case", "old s", "new s", "new/old", mb, rounds);
  for c = 1:rows (cases)
    old = median (squeeze (times(c, 1, :)));
    new = median (squeeze (times(c, 2, :)));
    printf ("%-40s %10.4f %10.4f %8.2f\n", cases{c, 1}, old, new, new / old);
  end
end

function whole_read (path, n)
  [a, b, c] = array_inertial_scan (path, uint8 (n));  %#ok<ASGLU>
end

function parts_loop (path, reader, n)
  r = imu_log_reader (path, reader, n);
  while (hasdata (r))
    part = read (r);  %#ok<NASGU>
  end
end

function middle_range (path, reader, n, index_file)
  info = dir (path);
  middle = floor (info.bytes / 58 / 2);
  part = imu_log_read (path, reader, n, "Frames", [middle middle + 9999], "Index", index_file);  %#ok<NASGU>
end
