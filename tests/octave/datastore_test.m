% imu_log_datastore over several logs, one of them many parts long and damaged across its
% cuts: the parfor pattern, and every method, read each frame exactly once, equal to the whole
% reads joined.

%!shared logs, r, wholes
%! r = reader_table ()(1);  % array_inertial_scan, 1 IMU
%! logs = {write_log(big_log(numel (r.frame), 2.2 * 2^20, 5)), ...
%!         write_log([r.frame, uint8([170 3 170]), r.frame, r.frame(1:7)]), ...
%!         write_log(uint8 ([])), write_log(big_log(numel (r.frame), 1e5, 6))};
%! wholes = cellfun (@(f) imu_log_read (f, r.name, r.count{:}), logs, "UniformOutput", false);

%!function joined = join_all (wholes)
%!  joined = imu_log_part_store.join (wholes);
%!endfunction

%!test
%! % The documented parfor pattern (Octave runs it as a for loop).
%! ds = imu_log_datastore (logs, r.name, r.count{:}, "PartBytes", 2^18);
%! n = numpartitions (ds);
%! assert (n > 8);
%! got = cell (1, n);
%! parfor i = 1:n
%!   sub = partition (ds, n, i);
%!   parts = {};
%!   while (hasdata (sub))
%!     parts{end+1} = read (sub);
%!   end
%!   got{i} = parts;
%! end
%! got = [got{:}];
%! assert (numel (got), n);
%! joined = imu_log_part_store.join (got);
%! expected = join_all (wholes);
%! for f = {"inertial", "time_stamps", "raw"}
%!   assert (same_bits (joined.(f{1}), expected.(f{1})), f{1});
%! end
%! assert (joined.marks, expected.marks);
%! assert (expected.marks > 5);

%!test
%! % Fewer partitions than parts, and a partition of each part's own.
%! ds = imu_log_datastore (logs, r.name, r.count{:}, "PartBytes", 2^19, "Raw", false);
%! for n = [1 3 numpartitions(ds)]
%!   frames = 0;
%!   for i = 1:n
%!     sub = partition (ds, n, i);
%!     while (hasdata (sub))
%!       frames += numel (read (sub).time_stamps);
%!     end
%!   end
%!   assert (frames, sum (cellfun (@(w) numel (w.time_stamps), wholes)));
%! end

%!test
%! % hasdata, read with its info, progress, reset, preview and readall.
%! ds = imu_log_datastore (logs{1}, r.name, r.count{:}, "PartBytes", 2^19);
%! assert (progress (ds), 0);
%! [first, info] = read (ds);
%! assert (info.Filename, logs{1});
%! assert ([info.Start, info.FileIndex], [0, 1]);
%! assert (numel (first.time_stamps), info.Frames);
%! assert (progress (ds) > 0 && progress (ds) < 1);
%! while (hasdata (ds))
%!   read (ds);
%! end
%! assert (progress (ds), 1);
%! fail ("read (ds)", "no more data");
%! reset (ds);
%! assert (same_bits (read (ds).inertial, first.inertial));
%! p = preview (ds);
%! assert (same_bits (p.inertial, first.inertial(:, 1:8)));
%! all_frames = readall (ds);
%! assert (same_bits (all_frames.raw, wholes{1}.raw));
%! assert (all_frames.marks, wholes{1}.marks);

%!test
%! fail ("imu_log_datastore (logs, r.name, r.count{:}, 'Parts', 3)", ...
%!       "unknown option: the options are PartBytes, Raw, Headers, Offsets, TickRate and Threads");
%! fail ("imu_log_datastore (3, r.name, r.count{:})", "file name");
%! ds = imu_log_datastore (logs, r.name, r.count{:});
%! fail ("partition (ds, 2, 3)", "partition needs");

%!test
%! % Names are made full paths when the store is made: a store of relative names, read from
%! % another folder (as a worker of a pool reads it), reads every frame of the logs.
%! folder = tempname ();
%! mkdir (folder);
%! mkdir (fullfile (folder, "sub"));
%! back = pwd ();
%! unwind_protect
%!   copyfile (logs{1}, fullfile (folder, "a.bin"));
%!   copyfile (logs{2}, fullfile (folder, "sub", "b.bin"));
%!   cd (folder);
%!   here = pwd ();
%!   ds = imu_log_datastore ({"a.bin", fullfile("sub", "b.bin"), logs{4}}, r.name, r.count{:}, ...
%!                           "PartBytes", 2^19);
%!   assert (ds.Files, {fullfile(here, "a.bin"), fullfile(here, "sub", "b.bin"), logs{4}});
%!   cd (tempdir ());
%!   n = numpartitions (ds);
%!   parts = {};
%!   for i = 1:n
%!     sub = partition (ds, n, i);
%!     while (hasdata (sub))
%!       parts{end+1} = read (sub);
%!     end
%!   end
%!   joined = imu_log_part_store.join (parts);
%!   expected = join_all (wholes([1 2 4]));
%!   assert (same_bits (joined.raw, expected.raw));
%!   assert (joined.marks, expected.marks);
%! unwind_protect_cleanup
%!   cd (back);
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!test
%! % Which names are full paths already (Unix and Windows forms alike), and which are joined to
%! % the current folder.
%! names = {"/data/a.bin", "a.bin", "sub/../b.bin", "C:\\logs\\c.bin", "d:/e.bin", ...
%!          "\\\\server\\share\\f.bin", "g:h.bin"};
%! full = {"/data/a.bin", fullfile(pwd (), "a.bin"), fullfile(pwd (), "sub/../b.bin"), ...
%!         "C:\\logs\\c.bin", "d:/e.bin", "\\\\server\\share\\f.bin", fullfile(pwd (), "g:h.bin")};
%! assert (imu_log_part_store.full_names (names), full);

%!test
%! % 'Threads': each read runs on that many threads and leaves the session's setting as it was,
%! % after a failed read too; the frames are those of the session's threads.
%! before = getenv ("IMU_LOG_THREADS");
%! unwind_protect
%!   for setting = {0, 3}
%!     imu_log_threads (setting{1});
%!     was = getenv ("IMU_LOG_THREADS");
%!     ds = imu_log_datastore (logs{1}, r.name, r.count{:}, "PartBytes", 2^19, "Threads", 2);
%!     one = imu_log_datastore (logs{1}, r.name, r.count{:}, "PartBytes", 2^19, "Threads", 1);
%!     assert (ds.Threads, 2);
%!     assert (partition (ds, 2, 2).Threads, 2);
%!     assert (same_bits (readall (ds), readall (one)));
%!     assert (same_bits (readall (ds).raw, wholes{1}.raw));
%!     assert (getenv ("IMU_LOG_THREADS"), was);
%!     copy = [tempname() ".bin"];
%!     copyfile (logs{2}, copy);
%!     gone = imu_log_datastore (copy, r.name, r.count{:}, "Threads", 2);
%!     delete (copy);
%!     fail ("read (gone)", "cannot open");
%!     assert (getenv ("IMU_LOG_THREADS"), was);
%!   end
%!   fail ("imu_log_datastore (logs{1}, r.name, r.count{:}, 'Threads', -1)", ...
%!         "the number of threads should be a whole number, 0 or more");
%! unwind_protect_cleanup
%!   setenv ("IMU_LOG_THREADS", before);
%! end_unwind_protect
%! % A worker's share of the CPUs: at least one thread, whatever the pool.
%! shares = [15 4 3; 16 16 1; 2 4 1; 8 0 8; 8 1 8; 1 1 1];
%! for i = 1:rows (shares)
%!   assert (imu_log_part_store.thread_share (shares(i, 1), shares(i, 2)), shares(i, 3));
%! end

%!test
%! % A store of no parts (of no logs, or a partition of none), and one of logs without frames:
%! % preview and readall are a part of no frames with the fields, classes and widths of a real
%! % one.
%! for options = {{}, {"Raw", false, "Headers", true, "Offsets", true, "TickRate", 100}}
%!   ds = imu_log_datastore (logs([3 3]), r.name, r.count{:}, options{1}{:});
%!   none = imu_log_datastore ({}, r.name, r.count{:}, options{1}{:});
%!   real = imu_log_read (logs{1}, r.name, r.count{:}, "MaxFrames", 5, options{1}{:});
%!   assert ([numpartitions(ds), numpartitions(partition (ds, 3, 1)), numpartitions(none)], ...
%!           [2 0 0]);
%!   for got = {preview(ds), readall(ds), preview(partition (ds, 3, 1)), readall(none)}
%!     assert (fieldnames (got{1}), fieldnames (real));
%!     for f = {"inertial", "time_stamps", "raw", "headers", "offsets", "unwrapped_time_stamps"}
%!       if (isfield (real, f{1}))
%!         assert (class (got{1}.(f{1})), class (real.(f{1})));
%!         assert (size (got{1}.(f{1})), [rows(real.(f{1})), 0]);
%!       end
%!     end
%!     assert ([got{1}.marks, got{1}.first_frame], [0, 1]);
%!   end
%! end

%!test
%! for i = 1:numel (logs)
%!   delete (logs{i});
%! end
