% Ranges by frame number and by time stamp, with and without an index, equal the columns a
% whole read gives for them, on damaged logs of every reader whose stamps wrap and step back;
% an index saved to a file and loaded again reads the same; a wrong index is refused.

%!shared readers
%! readers = reader_table ();

%!function part = quiet_read (varargin)
%!  printed = evalc ("part = imu_log_read (varargin{:});");
%!  assert (printed, "");
%!endfunction

%!function check_part (part, outputs, columns_of, names, where)
%!  for n = 1:numel (names)
%!    whole = outputs{n};
%!    if (strcmp (names{n}, "raw") && rows (whole) == 1 && ! isempty (whole))
%!      % A row of raw records: frame k's bytes are the k-th stretch of the row.
%!      per = numel (whole) / numel (outputs{2});
%!      stretch = reshape (whole, per, []);
%!      expected = reshape (stretch(:, columns_of), 1, []);
%!    else
%!      expected = whole(:, columns_of);
%!    end
%!    assert (isequal (part.(names{n}), expected), "%s: %s", where, names{n});
%!  end
%!endfunction

%!test
%! rand ("state", 3);
%! for r = readers
%!   L = numel (r.frame);
%!   for seed = 1:3
%!     bytes = stamped_log (L, 150 + 40 * seed, seed);
%!     path = write_log (bytes);
%!     [outputs, ~] = call_reader (r.name, r.nout, path, r.count{:});
%!     K = columns (outputs{1});
%!     names = fieldnames (quiet_read (path, r.name, r.count{:}, "MaxFrames", 1));
%!     names = names(1:r.nout);
%!     idx = imu_log_index (path, r.name, r.count{:}, "BlockFrames", 7 * seed);
%!     saved = [tempname() ".idx"];
%!     imu_log_index (path, r.name, r.count{:}, "BlockFrames", 5, "Save", saved);
%!     for trial = 1:12
%!       first = 1 + floor ((K + 2) * rand ());
%!       last = min (first + floor (60 * rand ()) - 1, K + 3);
%!       if (trial == 1)
%!         last = Inf;
%!       end
%!       where = sprintf ("%s seed %d frames [%d %d]", r.name, seed, first, last);
%!       wanted = first:min (last, K);
%!       for index = {{}, {"Index", idx}, {"Index", saved}}
%!         part = quiet_read (path, r.name, r.count{:}, "Frames", [first last], index{1}{:});
%!         check_part (part, outputs, wanted, names, where);
%!       end
%!       if (r.nout > 1)
%!         t = unwrap_time_stamps (outputs{2});
%!         t0 = t(1 + floor (K * rand ())) + floor (40 * rand ()) - 20;
%!         t1 = t0 + floor (3000 * rand ());
%!         where = sprintf ("%s seed %d stamps [%d %d]", r.name, seed, t0, t1);
%!         selected = find (t >= t0 & t <= t1);
%!         for index = {{}, {"Index", idx}}
%!           part = quiet_read (path, r.name, r.count{:}, "TimeStamps", [t0 t1], index{1}{:});
%!           check_part (part, outputs, selected, names, where);
%!         end
%!         % int64 bounds read the same.
%!         part = quiet_read (path, r.name, r.count{:}, "TimeStamps", int64 ([t0 t1]), "Index", idx);
%!         check_part (part, outputs, selected, names, where);
%!       end
%!     end
%!     delete (saved);
%!     delete (path);
%!   end
%! end

%!test
%! % The index of one log is refused for another, and for another IMU count.
%! a = write_log (stamped_log (22, 100, 1));
%! b = write_log (stamped_log (22, 120, 2));
%! idx = imu_log_index (a, "array_inertial_scan", 1);
%! assert (idx.frames > 0);
%! assert (class (idx.blocks), "int64");
%! [~, id] = error_of ("imu_log_read", 1, b, "array_inertial_scan", 1, "Frames", [1 5], "Index", idx);
%! assert (id, "imu_log_readers:index_mismatch");
%! [~, id] = error_of ("imu_log_summary", 1, a, "array_thermal_scan", 6, "Frames", [1 5], "Index", idx);
%! assert (id, "imu_log_readers:index_mismatch");
%! bad = idx;
%! bad.blocks(2, 1) = -4;
%! [~, id] = error_of ("imu_log_read", 1, a, "array_inertial_scan", 1, "Frames", [1 5], "Index", bad);
%! assert (id, "imu_log_readers:bad_option");
%! junk = write_log (uint8 (1:100));
%! [~, id] = error_of ("imu_log_read", 1, a, "array_inertial_scan", 1, "Frames", [1 5], "Index", junk);
%! assert (id, "imu_log_readers:index_mismatch");
%! [~, id] = error_of ("imu_log_index", 1, a, "array_inertial_scan", 1, "Load", [junk ".none"]);
%! assert (id, "imu_log_readers:no_index");
%! delete (a); delete (b); delete (junk);

%!test
%! % Argument errors of the ranges.
%! path = write_log (stamped_log (22, 50, 4));
%! calls = {
%!   {"Frames", [0 3]}, {"Frames", [2 0]}, {"Frames", [1.5 3]}, {"Frames", 3}, {"Frames", "x"}, ...
%!   {"TimeStamps", [NaN 1]}, {"TimeStamps", 1}, {"Frames", [1 2], "TimeStamps", [1 2]}, ...
%!   {"Index", struct()}, {"Frames", [1 2], "Index", 3}, {"Frames", [1 2], "Start", 5}, ...
%!   {"Frames", [1 2], "MaxFrames", 5}, {"TimeStamps", [1 2], "MaxBytes", 5}, {"MaxBytes", 0}};
%! for c = 1:numel (calls)
%!   [message, id] = error_of ("imu_log_read", 1, path, "array_inertial_scan", 1, calls{c}{:});
%!   assert (id, "imu_log_readers:bad_option", message);
%! end
%! [~, id] = error_of ("imu_log_read", 1, path, "record14_scan", "TimeStamps", [1 2]);
%! assert (id, "imu_log_readers:bad_option");
%! [~, id] = error_of ("imu_log_summary", 1, path, "record14_scan", "Start", 2);
%! assert (id, "imu_log_readers:bad_option");
%! [~, id] = error_of ("imu_log_reader", 1, path, "record14_scan", "Frames", [1 2]);
%! assert (id, "imu_log_readers:bad_option");
%! % An empty range is empty, and frames past the end are none.
%! part = imu_log_read (path, "array_inertial_scan", 1, "Frames", [5 4]);
%! assert (size (part.inertial), [6 0]);
%! part = imu_log_read (path, "array_inertial_scan", 1, "Frames", [1e6 Inf]);
%! assert (size (part.inertial), [6 0]);
%! delete (path);

%!test
%! % An edited index never changes an answer: each edit, in a struct or in a saved file, either
%! % reads as the whole read does or is refused with index_mismatch, for frame ranges, stamp
%! % ranges, summaries and a part from a block's start.
%! path = write_log (stamped_log (22, 300, 5));
%! idx = imu_log_index (path, "array_inertial_scan", 1, "BlockFrames", 16);
%! whole = imu_log_read (path, "array_inertial_scan", 1);
%! t = unwrap_time_stamps (whole.time_stamps);
%! mid = floor (rows (idx.blocks) / 2);
%! inside = double (idx.blocks(mid, 4:5));
%! start = double (idx.blocks(mid, 2));
%! edits = {"one frame fewer", @(i) setfield (i, "frames", i.frames - 1)
%!          "a hundred frames fewer", @(i) setfield (setfield (i, "frames", i.frames - 100), ...
%!                                         "blocks", i.blocks(i.blocks(:, 1) < i.frames - 100, :))
%!          "a block's bounds narrowed", @(i) setfield (i, "blocks", [i.blocks(1:mid-1, :)
%!                                         i.blocks(mid, [1 2 3 3 3]); i.blocks(mid+1:end, :)])
%!          "a block's stamps shifted by 2^32", @(i) setfield (i, "blocks", i.blocks + ...
%!                                 int64 (((1:rows (i.blocks))' == mid) * [0 0 1 1 1] * 2^32))
%!          "more marks", @(i) setfield (i, "marks", i.marks + 1)
%!          "another checksum", @(i) setfield (i, "checksum", "0123456789abcdef")
%!          "no checksum", @(i) rmfield (i, "checksum")};
%! calls = {{"imu_log_read", "Frames", [1 Inf]}
%!          {"imu_log_read", "TimeStamps", inside}
%!          {"imu_log_summary", "Frames", [1 Inf]}
%!          {"imu_log_summary", "TimeStamps", inside}
%!          {"imu_log_read", "Start", start, "MaxFrames", 3}};
%! % The unedited index answers as the whole read.
%! part = imu_log_read (path, "array_inertial_scan", 1, "TimeStamps", inside, "Index", idx);
%! assert (isequal (part.inertial, whole.inertial(:, t >= inside(1) & t <= inside(2))));
%! part = imu_log_read (path, "array_inertial_scan", 1, "Start", start, "MaxFrames", 3, ...
%!                      "Index", idx);
%! assert (part.first_frame, double (idx.blocks(mid, 1)) + 1);
%! for e = 1:rows (edits)
%!   bad = edits{e, 2} (idx);
%!   for c = 1:numel (calls)
%!     [message, id] = error_of (calls{c}{1}, 1, path, "array_inertial_scan", 1, ...
%!                               calls{c}{2:end}, "Index", bad);
%!     assert (id, "imu_log_readers:index_mismatch", ...
%!             sprintf ("%s, call %d: %s", edits{e, 1}, c, message));
%!   end
%! end
%! % A saved index with its frame count lowered by one in the file.
%! saved = [tempname() ".idx"];
%! imu_log_index (path, "array_inertial_scan", 1, "BlockFrames", 16, "Save", saved);
%! f = fopen (saved, "r+");
%! fseek (f, 44 + 3 * 8, SEEK_SET);
%! fwrite (f, idx.frames - 1, "int64", 0, "ieee-le");
%! fclose (f);
%! for c = 1:numel (calls)
%!   [message, id] = error_of (calls{c}{1}, 1, path, "array_inertial_scan", 1, ...
%!                             calls{c}{2:end}, "Index", saved);
%!   assert (id, "imu_log_readers:index_mismatch", sprintf ("saved file, call %d: %s", c, message));
%! end
%! delete (saved);
%! % The same size and first bytes, one byte of its last frame changed: another log.
%! bytes = fileread (path);
%! bytes(end - 15) = char (bitxor (double (bytes(end - 15)), 90));
%! other = write_log (uint8 (bytes));
%! [~, id] = error_of ("imu_log_read", 1, other, "array_inertial_scan", 1, "Frames", [1 Inf], ...
%!                    "Index", idx);
%! assert (id, "imu_log_readers:index_mismatch");
%! delete (other);
%! delete (path);

%!test
%! % Odd numbers in an index struct are refused, naming the field, never cast; an Index or
%! % Load naming a folder is refused naming the option.
%! path = write_log (stamped_log (22, 60, 6));
%! idx = imu_log_index (path, "array_inertial_scan", 1, "BlockFrames", 16);
%! odd = {"frames", NaN; "frames", Inf; "frames", 1e20; "frames", 2.5; "frames", -1
%!        "frames", int64(5); "frames", [1 2]; "frames", "7"; "bytes", -Inf
%!        "frame_length", 22.5; "imu_count", NaN; "imu_count", 1.5; "imu_count", 256
%!        "has_time_stamps", 1; "block_frames", 0; "blocks", double(idx.blocks)
%!        "blocks", idx.blocks(:, 1:4); "checksum", 7; "checksum", "xyz"};
%! for k = 1:rows (odd)
%!   bad = setfield (idx, odd{k, 1}, odd{k, 2});
%!   where = sprintf ("%s = %s", odd{k, 1}, disp (odd{k, 2}));
%!   [message, id] = error_of ("imu_log_read", 1, path, "array_inertial_scan", 1, ...
%!                             "Frames", [1 Inf], "Index", bad);
%!   assert (id, "imu_log_readers:bad_option", where);
%!   assert (strncmp (message, "imu_log_read: Index should be", 29), "%s: %s", where, message);
%! end
%! [message, id] = error_of ("imu_log_read", 1, path, "array_inertial_scan", 1, ...
%!                           "Frames", [1 Inf], "Index", rmfield (idx, "frames"));
%! assert (id, "imu_log_readers:bad_option");
%! assert (! isempty (strfind (message, "its frames is missing")), message);
%! folder = tempname ();
%! mkdir (folder);
%! [message, id] = error_of ("imu_log_read", 1, path, "array_inertial_scan", 1, ...
%!                           "Frames", [1 Inf], "Index", folder);
%! assert (id, "imu_log_readers:no_index");
%! assert (message, ["imu_log_read: Index: cannot load the index " folder ": Is a directory"]);
%! [message, id] = error_of ("imu_log_index", 1, path, "array_inertial_scan", 1, "Load", folder);
%! assert (id, "imu_log_readers:no_index");
%! assert (message, ["imu_log_index: Load: cannot load the index " folder ": Is a directory"]);
%! rmdir (folder);
%! delete (path);
