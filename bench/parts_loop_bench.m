function parts_loop_bench (tool_dir, mb, rounds, log_path)
  % parts_loop_bench (tool_dir, mb, rounds, log_path)
  %
  % The parts loops of the Octave face against the whole read of the same log, at the default
  % part size (imu_log_reader's DefaultMaxBytes; the datastore's PartBytes, its planned parts
  % made once, outside the timing), and 10,000 frames read from a byte offset in
  % the middle of the log, without and with its index. A clean array_inertial_scan log of 4
  % IMUs of MB MiB (default 1024) from TOOL_DIR/make_bench_log, or LOG_PATH when given (then
  % left in place). Medians of ROUNDS (default 3) alternated rounds, each beside its limit:
  %   imu_log_reader loop / whole read                 at most 1.1
  %   imu_log_read 'Start' loop / whole read           at most 1.1
  %   datastore loop (imu_log_part_store) / whole read at most 1.1
  %   10,000 frames from a byte offset, ms              at most 3
  % Prints numbers only; nothing here is a test.
  if (nargin < 2 || isempty (mb)), mb = 1024; end
  if (nargin < 3 || isempty (rounds)), rounds = 3; end
  reader = "array_inertial_scan";
  n = 4;
  if (nargin < 4)
    folder = tempname ();
    mkdir (folder);
    cleanup = onCleanup (@() bench_remove_folder (folder));
    log_path = bench_log (tool_dir, folder, "clean", 58, mb);
  end
  d = dir (log_path);
  offset = floor (d.bytes / 2) + 17;
  index = imu_log_index (log_path, reader, n);
  max_bytes = 2^26;  % imu_log_reader's DefaultMaxBytes
  whole = @() whole_read (log_path, reader, n);
  object = @() object_loop (log_path, reader, n);
  parts = @() start_loop (log_path, reader, n, max_bytes);
  store = imu_log_part_store ({log_path}, reader, n);
  stored = @() store_loop (store);
  at_offset = @() imu_log_read (log_path, reader, n, "Start", offset, "MaxFrames", 10000);
  through_index = @() imu_log_read (log_path, reader, n, "Frames", [5e6 5e6 + 10000], ...
                                    "Index", index);
  % The loops give the whole read's frames.
  K = whole ();
  if (! isequal ([object() parts() stored()], [K K K]))
    error ("the parts loops disagree with the whole read on %s", log_path);
  end
  t = median (bench_alternated ({whole, object, parts, at_offset, through_index, stored},
                                rounds), 1);
  printf ("%s, %.0f MB, medians of %d alternated rounds\n", log_path, d.bytes / 1e6, rounds);
  printf ("  %-44s %9.4f s\n", "whole read (imu_log_read)", t(1));
  printf ("  %-44s %9.4f s\n", "imu_log_reader loop", t(2));
  printf ("  %-44s %9.4f s\n", "imu_log_read 'Start' loop", t(3));
  printf ("  %-44s %9.4f s\n", "datastore loop (imu_log_part_store)", t(6));
  printf ("  %-44s %9.2f ms\n", "10,000 frames from a byte offset", 1000 * t(4));
  printf ("  %-44s %9.2f ms\n", "10,000 frames through the index", 1000 * t(5));
  printf ("  %-44s %9s %6s\n", "ratio", "figure", "limit");
  printf ("  %-44s %9.2f %6s\n", "imu_log_reader loop / whole read", t(2) / t(1), "1.1");
  printf ("  %-44s %9.2f %6s\n", "imu_log_read 'Start' loop / whole read", t(3) / t(1), "1.1");
  printf ("  %-44s %9.2f %6s\n", "datastore loop / whole read", t(6) / t(1), "1.1");
  printf ("  %-44s %9.2f %6s\n", "10,000 frames from a byte offset, ms", 1000 * t(4), "3");
end

function K = store_loop (store)
  reset (store);
  K = frames_of_parts (store);
end

% The frames of every part a reader object or a datastore still holds, each part cleared once
% counted, as a loop over a large log would.
function K = frames_of_parts (source)
  K = 0;
  while (hasdata (source))
    part = read (source);
    K += columns (part.inertial);
    clear part;
  end
end

function K = whole_read (path, reader, n)
  part = imu_log_read (path, reader, n);
  K = columns (part.inertial);
end

function K = object_loop (path, reader, n)
  K = frames_of_parts (imu_log_reader (path, reader, n));
end

function K = start_loop (path, reader, n, max_bytes)
  K = 0;
  start = 0;
  clock = {};
  done = false;
  while (! done)
    part = imu_log_read (path, reader, n, "Start", start, "MaxBytes", max_bytes, clock{:});
    K += columns (part.inertial);
    start = part.next;
    clock = {"Clock", part.next_clock};
    done = part.done;
    clear part;
  end
end
