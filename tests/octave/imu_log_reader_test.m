% imu_log_reader: a datastore-like loop over a log, part after part, is the whole read; it goes
% back to the start on reset, says how far it has got, and refuses to read past the end.

%!shared readers
%! readers = reader_table ();

%!test
%! for r = readers
%!   L = numel (r.frame);
%!   log = companion_logs (L)(1).bytes;
%!   path = write_log (log);
%!   [whole, printed] = call_reader (r.name, r.nout, path, r.count{:});
%!   ds = imu_log_reader (path, r.name, r.count{:}, "MaxFrames", 7, "Offsets", true);
%!   assert ({ds.FileName, ds.Reader, ds.MaxFrames}, {path, r.name, 7});
%!   for pass = 1:2
%!     parts = {};
%!     seen = 0;
%!     assert (progress (ds), 0);
%!     while (hasdata (ds))
%!       [out, part] = evalc ("read (ds)");
%!       assert (out, "");
%!       parts{end+1} = part;
%!       now = progress (ds);
%!       assert (now >= seen && now <= 1);
%!       seen = now;
%!     end
%!     assert (progress (ds), 1);
%!     joined = cellfun (@(p) p.(fieldnames (p){1}), parts, "UniformOutput", false);
%!     assert (same_bits (horzcat (joined{:}), whole{1}), "%s, pass %d", r.name, pass);
%!     assert (sum (cellfun (@(p) p.marks, parts)), numel (printed));
%!     assert (all (cellfun (@(p) columns (p.offsets), parts(1:end-1)) == 7));
%!     [~, id] = error_of (@read, 1, ds);
%!     assert (id, "imu_log_readers:no_more_data");
%!     reset (ds);
%!     assert (hasdata (ds));
%!   end
%!   delete (path);
%! end

%!test
%! % Defaults: parts of at most 64 MiB of outputs, raw records kept; the options pass through.
%! r = readers(2);
%! path = write_log (repmat (r.frame, 1, 5));
%! ds = imu_log_reader (path, r.name, 1);
%! assert ([ds.MaxFrames, ds.MaxBytes], [Inf, 2^26]);
%! assert (ds.ImuCount, 1);
%! part = read (ds);
%! tail = {"next", "marks", "done", "first_frame", "unwrapped_time_stamps", "next_clock"};
%! assert (fieldnames (part)', [{"temperatures", "time_stamps", "raw"}, tail]);
%! assert (columns (part.temperatures), 5);
%! assert (! hasdata (ds));
%! ds = imu_log_reader (path, r.name, uint8 (1), "raw", false, "HEADERS", true);
%! assert (fieldnames (read (ds))', [{"temperatures", "time_stamps", "headers"}, tail]);
%! ds = imu_log_reader (path, "record14_scan");
%! assert (isempty (ds.ImuCount));
%! delete (path);

%!test
%! % The arguments and the log are checked when the object is made, with imu_log_read's
%! % identifiers; Start is not one of its options.
%! path = write_log (readers(1).frame);
%! missing = [tempname() ".bin"];
%! cases = {
%!   {missing, "record14_scan"},                          "imu_log_readers:cannot_open", ["cannot open " missing]
%!   {path, "no_such_scan"},                              "imu_log_readers:unknown_reader", ""
%!   {path, "array_inertial_scan"},                       "imu_log_readers:input_count", ""
%!   {path, "array_inertial_scan", 256},                  "imu_log_readers:imu_count", ""
%!   {path, "record14_scan", "MaxFrames"},                "imu_log_readers:bad_option", ""
%!   {path, "record14_scan", "MaxFrames", 0},             "imu_log_readers:bad_option", ""
%!   {path, "record14_scan", "Start", 0},                 "imu_log_readers:bad_option", "Start is not one of its options"
%!   {path, "array_thermal_scan", 1, "start", 62},        "imu_log_readers:bad_option", "Start is not one of its options"
%!   {path, "record14_scan", "Frames", 1},                "imu_log_readers:bad_option", ""
%!   {path, "single_float_scan", 4},                      "imu_log_readers:input_count", "take no number of IMUs"
%!   {path, "record14_scan", uint8(1), "Raw", false},     "imu_log_readers:input_count", "take no number of IMUs"
%!   {path, "array_inertial_scan", 1, "Start", 2^63},     "imu_log_readers:bad_option", "Start is not one of its options"
%!   {path, "record14_scan", "Clock", struct()},          "imu_log_readers:bad_option", "Clock is not one of its options: it carries the clock from part to part"
%!   {path, "record14_scan", "TickRate", 0},              "imu_log_readers:bad_option", "TickRate should be a positive finite number of ticks a second"
%! };
%! for c = 1:rows (cases)
%!   [message, id] = error_of ("imu_log_reader", 1, cases{c, 1}{:});
%!   assert (strcmp (id, cases{c, 2}), "case %d: %s", c, id);
%!   assert (strncmp (message, "imu_log_reader: ", 16), "case %d: '%s'", c, message);
%!   assert (isempty (cases{c, 3}) || ! isempty (strfind (message, cases{c, 3})), "case %d: '%s'", c, message);
%! end
%! delete (path);

%!test
%! % The errors of read are the object's too: a log gone since the object was made.
%! path = write_log (readers(1).frame);
%! ds = imu_log_reader (path, readers(1).name, readers(1).count{:});
%! delete (path);
%! [message, id] = error_of (@read, 1, ds);
%! assert (id, "imu_log_readers:cannot_open");
%! assert (message, ["imu_log_reader: cannot open " path]);

%!test
%! % progress measures the log named, not every file its name matches as a pattern, and measures
%! % it again on every read: a log that grows between reads; reset starts from 0 again.
%! folder = tempname ();
%! mkdir (folder);
%! frame = readers(4).frame;
%! L = numel (frame);
%! unwind_protect
%!   starred = fullfile (folder, "b*.bin");
%!   fid = fopen (starred, "wb"); fwrite (fid, repmat (frame, 1, 10)); fclose (fid);
%!   fid = fopen (fullfile (folder, "bx.bin"), "wb"); fwrite (fid, repmat (frame, 1, 30)); fclose (fid);
%!   ds = imu_log_reader (starred, "record14_scan", "MaxFrames", 3);
%!   read (ds);
%!   assert (progress (ds), 0.3, 1e-12);
%!   fid = fopen (starred, "ab"); fwrite (fid, repmat (frame, 1, 20)); fclose (fid);
%!   read (ds);
%!   assert (progress (ds), 0.2, 1e-12);
%!   reset (ds);
%!   assert (progress (ds), 0);
%!   read (ds);
%!   assert (progress (ds), 0.1, 1e-12);
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect
