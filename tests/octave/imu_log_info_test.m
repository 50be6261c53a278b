% imu_log_info: one pass that builds nothing and says what the reader would return and print,
% and where the rejected stretches lie, as the literal scan finds them.

%!shared readers
%! readers = reader_table ();

%!function stamp = stamp_of (frame)
%!  stamp = uint32 (double (frame(5:8))' * 256 .^ (3:-1:0)');
%!endfunction

%!test
%! names = {"bytes", "frame_length", "frames", "marks", "rejected", "tail_bytes", ...
%!          "first_time_stamp", "last_time_stamp", "first_unwrapped", "last_unwrapped", ...
%!          "wraps", "duration", "median_step", "gaps", "fraction"};
%! for r = readers
%!   L = numel (r.frame);
%!   for log = companion_logs (L)
%!     where = sprintf ("%s on the %s log", r.name, log.label);
%!     path = write_log (log.bytes);
%!     [outputs, marks_printed] = call_reader (r.name, r.nout, path, r.count{:});
%!     [info_printed, info] = evalc ("imu_log_info (path, r.name, r.count{:})");
%!     [frames, marks, ~, runs, tail] = reference_scan (log.bytes, L);
%!     assert (info_printed, "");
%!     assert (isequal (fieldnames (info)', names), where);
%!     assert (isequal ([info.bytes info.frame_length info.frames info.marks info.tail_bytes], ...
%!                      [numel(log.bytes), L, columns(outputs{1}), numel(marks_printed), tail]), where);
%!     assert (isequal (info.marks, marks), where);
%!     assert (isequal (info.rejected, runs), where);
%!     assert (isequal (sum (info.rejected(:, 3)), info.marks), where);
%!     assert (all (cellfun ("isclass", struct2cell (rmfield (info, {"first_time_stamp", "last_time_stamp"})), "double")), where);
%!     if (strcmp (r.name, "record14_scan") || isempty (frames))
%!       stamps = {zeros(0, 0, "uint32"), zeros(0, 0, "uint32")};
%!     else
%!       stamps = {stamp_of(frames(:, 1)), stamp_of(frames(:, end))};
%!       assert (isequal (stamps, {outputs{2}(1), outputs{2}(end)}), where);
%!     end
%!     assert (same_bits (info.first_time_stamp, stamps{1}) && same_bits (info.last_time_stamp, stamps{2}), where);
%!     delete (path);
%!   end
%! end

%!test
%! % The array readers at several IMU counts, the count given as any whole number.
%! frame = make_frame ([1 2 3 0 0 1 0], 10);
%! path = write_log ([frame 1 2 frame frame(1:9)]);
%! for count = {uint8(0), 0, int32(0), single(0)}
%!   info = imu_log_info (path, "array_inertial_scan", count{1});
%!   assert ([info.frame_length info.frames info.marks info.tail_bytes], [10 2 1 9]);
%!   assert (info.rejected, [10 2 1]);
%!   assert (info.first_time_stamp, uint32 (256));
%! end
%! for n = [1 4 255]
%!   info = imu_log_info (path, "array_thermal_scan", n);
%!   assert (info.frame_length, 2 * n + 10);
%!   [~, marks] = reference_scan ([frame 1 2 frame frame(1:9)], 2 * n + 10);
%!   assert (info.marks, marks);
%! end
%! delete (path);
%! % A device is not a regular file: it is refused, as the readers refuse it, before any read.
%! [message, id] = error_of ("imu_log_info", 1, "/dev/zero", "record14_scan");
%! assert (id, "imu_log_readers:cannot_open");
%! assert (message, "imu_log_info: cannot open /dev/zero: not a regular file");
%! [printed, records] = evalc ("record14_scan ('/dev/zero')");
%! assert (size (records), [0 0]);
%! assert (printed, "");

%!test
%! % A file that cannot be opened is an error that names it.
%! missing = [tempname() ".bin"];
%! for name = {missing, tempdir()}
%!   [message, id] = error_of ("imu_log_info", 1, name{1}, "single_float_scan");
%!   assert (id, "imu_log_readers:cannot_open");
%!   assert (message, ["imu_log_info: cannot open " name{1}]);
%! end
