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
