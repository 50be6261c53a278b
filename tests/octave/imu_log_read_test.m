% imu_log_read: a log read in parts, each started where the last stopped, is the whole read,
% bit for bit, for every reader, on damaged, 0xAA-rich and cut logs, at every part size; and
% what a part adds (headers, offsets) and leaves out (raw) is where the literal scan says.

%!shared readers
%! readers = reader_table ();

%!test
%! for r = readers
%!   L = numel (r.frame);
%!   for log = companion_logs (L)
%!     path = write_log (log.bytes);
%!     [whole, printed] = call_reader (r.name, r.nout, path, r.count{:});
%!     [frames, marks, offsets] = reference_scan (log.bytes, L);
%!     assert (numel (printed), marks);
%!     names = fieldnames (imu_log_read (path, r.name, r.count{:}));
%!     for max_frames = [1 2 7 Inf]
%!       where = sprintf ("%s on the %s log, parts of %d", r.name, log.label, max_frames);
%!       [joined, part_marks, parts] = read_in_parts (path, r.name, r.count, max_frames, ...
%!                                                    "Headers", true, "Offsets", true);
%!       for s = 1:r.nout
%!         assert (same_bits (joined.(names{s}), whole{s}), "%s: %s differs", where, names{s});
%!       end
%!       assert (isequal (part_marks, marks), where);
%!       assert (isequal (joined.offsets, offsets), where);
%!       assert (isequal (joined.headers, frames(2:4, :)), where);
%!       % On the log's clock: numbered and unwrapped as the whole read.
%!       assert (isequal (cellfun (@(p) p.first_frame, parts), ...
%!                        1 + cumsum ([0, cellfun(@(p) columns (p.offsets), parts(1:end-1))])), where);
%!       if (r.nout > 1)
%!         assert (isequal (double (joined.unwrapped_time_stamps), unwrap_time_stamps (whole{2})), where);
%!       end
%!       if (isinf (max_frames))
%!         assert (isequal (numel (parts), 1), where);
%!       end
%!     end
%!     delete (path);
%!   end
%! end

%!test
%! % The fields, in order, with and without what a part can add or leave out.
%! expected = {{"inertial", "time_stamps", "raw"}, {"temperatures", "time_stamps", "raw"}, ...
%!             {"inertial", "time_stamps", "raw"}, {"records"}};
%! for i = 1:numel (readers)
%!   r = readers(i);
%!   path = write_log ([r.frame r.frame]);
%!   base = expected{i};
%!   lean = base(! strcmp (base, "raw"));
%!   tail = {"next", "marks", "done", "first_frame", "unwrapped_time_stamps", "next_clock"};
%!   cases = {{}, [base, tail]
%!            {"Raw", false}, [lean, tail]
%!            {"raw", 0, "HEADERS", 1, "offsets", true}, [lean, {"headers", "offsets"}, tail]
%!            {"Offsets", true, "Raw", true}, [base, {"offsets"}, tail]
%!            {"TickRate", 1e6}, [base, tail, {"seconds"}]};
%!   for c = 1:rows (cases)
%!     part = imu_log_read (path, r.name, r.count{:}, cases{c, 1}{:});
%!     assert (isequal (fieldnames (part)', cases{c, 2}), "%s, case %d", r.name, c);
%!     assert ({class(part.next), class(part.marks), class(part.done)}, {"double", "double", "logical"});
%!     assert ([part.next part.marks part.done], [2 * numel(r.frame), 0, 1]);
%!   end
%!   delete (path);
%! end

%!test
%! % Where a part starts: inside a frame the scan starts afresh there; at or past the end the part
%! % is empty, of the usual shapes, and done. The IMU count may be any whole number.
%! for r = readers
%!   L = numel (r.frame);
%!   bytes = companion_logs (L)(1).bytes;
%!   path = write_log (bytes);
%!   count = r.count;
%!   if (! isempty (count))
%!     count = {1};
%!   end
%!   for start = [0, 5, L + 1, numel(bytes) - L, numel(bytes) - L + 1, numel(bytes), numel(bytes) + 1e9]
%!     part = imu_log_read (path, r.name, count{:}, "Start", start, "Offsets", true);
%!     [frames, marks, offsets, ~, tail] = reference_scan (bytes(min (start, numel (bytes)) + 1:end), L);
%!     where = sprintf ("%s from %d", r.name, start);
%!     assert (isequal (part.offsets, offsets + start), where);
%!     assert (isequal (part.marks, marks), where);
%!     assert (isequal (part.done, true), where);
%!     assert (isequal (part.next, max (start, numel (bytes) - tail)), where);
%!     first = fieldnames (part){1};
%!     assert (isequal (size (part.(first)), [rows(part.(first)), columns(frames)]), where);
%!   end
%!   empty = imu_log_read (path, r.name, count{:}, "Start", numel (bytes));
%!   [expected, printed] = call_reader (r.name, r.nout, write_log (uint8 ([])), r.count{:});
%!   names = fieldnames (empty);
%!   for s = 1:r.nout
%!     assert (same_bits (empty.(names{s}), expected{s}), "%s: empty %s", r.name, names{s});
%!   end
%!   delete (path);
%! end

%!test
%! % A file that cannot be opened is an error that names it, unlike the readers' 0 x 0 answer.
%! missing = [tempname() ".bin"];
%! for r = readers
%!   for name = {missing, tempdir()}
%!     [message, id] = error_of ("imu_log_read", 1, name{1}, r.name, r.count{:});
%!     assert (id, "imu_log_readers:cannot_open");
%!     assert (message, ["imu_log_read: cannot open " name{1}]);
%!   end
%! end
%! [message, id] = error_of ("imu_log_read", 1, "", "record14_scan");
%! assert (id, "imu_log_readers:cannot_open");
