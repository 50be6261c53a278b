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
%!       "unknown option: the options are PartBytes, Raw, Headers, Offsets and TickRate");
%! fail ("imu_log_datastore (3, r.name, r.count{:})", "file name");
%! ds = imu_log_datastore (logs, r.name, r.count{:});
%! fail ("partition (ds, 2, 3)", "partition needs");

%!test
%! for i = 1:numel (logs)
%!   delete (logs{i});
%! end
