% imu_log_describe: the description written beside a log and read back, in the file the Python
% package reads and writes (LOG.imu-log.json), and its arguments checked.

%!test
%! path = [tempname() ".bin"];
%! d = imu_log_describe (path, "array_inertial_scan", 2, "TickRate", 500, ...
%!                       "Names", {"ax", "ay", "az", "gx", "gy", "gz"}, "Units", "g", ...
%!                       "Scale", [1 1 1 10 10 10] / 32768, "offset", 0);
%! assert (exist ([path ".imu-log.json"], "file") > 0);
%! back = imu_log_describe (path);
%! assert (back, d);
%! assert ({back.reader, back.imu_count, back.tick_hz}, {"array_inertial_scan", 2, 500});
%! assert (back.names([1 7 12]), {"imu0_ax", "imu1_ax", "imu1_gz"});
%! assert (back.units, repmat ({"g"}, 1, 12));
%! assert (back.scale, repmat ([1 1 1 10 10 10] / 32768, 1, 2));
%! text = fileread ([path ".imu-log.json"]);
%! assert (! isempty (strfind (text, '"imu_log_description":1')));
%! delete ([path ".imu-log.json"]);

%!test
%! % One channel still gives arrays; no count and no tick rate are JSON's null.
%! path = [tempname() ".bin"];
%! imu_log_describe (path, "array_thermal_scan", 1);
%! text = fileread ([path ".imu-log.json"]);
%! assert (! isempty (strfind (text, '"tick_hz":null')));
%! assert (! isempty (strfind (text, '"scale":[1]')));
%! d = imu_log_describe (path, "record14_scan");
%! assert (isempty (imu_log_describe (path).imu_count));
%! assert (numel (d.names), 14);
%! delete ([path ".imu-log.json"]);

%!test
%! % As the Python package writes it (indented, floats), it reads the same.
%! path = [tempname() ".bin"];
%! fid = fopen ([path ".imu-log.json"], "w");
%! fprintf (fid, ['{\n "imu_log_description": 1,\n "reader": "single_float_scan",\n' ...
%!                ' "imu_count": null,\n "tick_hz": 1000.0,\n' ...
%!                ' "names": ["a", "b", "c", "d", "e", "f"],\n "units": ["", "", "", "", "", ""],\n' ...
%!                ' "scale": [1.0, 1.0, 1.0, 1.0, 1.0, 2.5],\n "offset": [0.0, 0.0, 0.0, 0.0, 0.0, 0.0]\n}\n']);
%! fclose (fid);
%! d = imu_log_describe (path);
%! assert ({d.reader, d.imu_count, d.tick_hz, d.names{6}, d.scale(6)},
%!         {"single_float_scan", [], 1000, "f", 2.5});
%! delete ([path ".imu-log.json"]);
%! assert (isempty (imu_log_describe (path)));

%!test
%! path = [tempname() ".bin"];
%! cases = {{"array_inertial_scan"}, "number of IMUs";
%!          {"nope"}, "reader should be one of";
%!          {"array_inertial_scan", 2, "Names", {"a", "b"}}, "Names should give 12";
%!          {"array_inertial_scan", 1, "Names", repmat({"a"}, 1, 6)}, "should differ";
%!          {"single_float_scan", "TickRate", -1}, "TickRate";
%!          {"single_float_scan", "Scale", [1 NaN 1 1 1 1]}, "finite";
%!          {"single_float_scan", "Colour", 1}, "unknown option"};
%! for k = 1:rows (cases)
%!   [message, id] = error_of (@imu_log_describe, 0, path, cases{k, 1}{:});
%!   assert (id, "imu_log_readers:describe");
%!   assert (! isempty (strfind (message, cases{k, 2})), message);
%! end
%! assert (! exist ([path ".imu-log.json"], "file"));
%! fid = fopen ([path ".imu-log.json"], "w"); fprintf (fid, "{"); fclose (fid);
%! [message, id] = error_of (@imu_log_describe, 1, path);
%! assert (id, "imu_log_readers:description");
%! assert (! isempty (strfind (message, "is no description")), message);
%! delete ([path ".imu-log.json"]);

%!test
%! % Described once, every companion reads the log without reader or IMU count, as the
%! % description says, and warns that it does; what a call names wins.
%! for r = reader_table ()
%!   path = write_log (repmat (r.frame, 1, 9));
%!   imu_log_describe (path, r.name, r.count{:});
%!   lastwarn ("");
%!   assert (imu_log_info (path), imu_log_info (path, r.name, r.count{:}));
%!   [~, id] = lastwarn ();
%!   assert (id, "imu_log_readers:described_layout");
%!   assert (imu_log_info (path, "TickRate", 100), imu_log_info (path, r.name, r.count{:}, "TickRate", 100));
%!   assert (imu_log_summary (path), imu_log_summary (path, r.name, r.count{:}));
%!   assert (imu_log_read (path, "MaxFrames", 4), imu_log_read (path, r.name, r.count{:}, "MaxFrames", 4));
%!   assert (imu_log_plan (path), imu_log_plan (path, r.name, r.count{:}));
%!   assert (imu_log_index (path), imu_log_index (path, r.name, r.count{:}));
%!   assert (imu_log_envelope (path, "Bins", 3), imu_log_envelope (path, r.name, r.count{:}, "Bins", 3));
%!   if (! isempty (r.count))
%!     assert (imu_log_info (path, r.name), imu_log_info (path, r.name, r.count{:}));
%!   end
%!   lastwarn ("");
%!   imu_log_info (path, r.name, r.count{:});
%!   [~, id] = lastwarn ();
%!   assert (id, "");
%!   fid = fopen ([path ".imu-log.json"], "w"); fprintf (fid, "[1]"); fclose (fid);
%!   [message, id] = error_of (@imu_log_info, 1, path);
%!   assert (id, "imu_log_readers:description");
%!   assert (! isempty (strfind (message, "is no description of a log")), message);
%!   delete ([path ".imu-log.json"]);
%!   [~, id] = error_of (@imu_log_info, 1, path);
%!   assert (id, "imu_log_readers:input_count");
%!   delete (path);
%! end

%!test
%! % The reader object and the datastore read a described log without reader or IMU count
%! % as they read it with them, and warn that they do; undescribed, such a call fails as it
%! % always has.
%! for r = reader_table ()
%!   path = write_log ([repmat(r.frame, 1, 5), uint8([170 1 2]), repmat(r.frame, 1, 4)]);
%!   [message, id] = error_of (@imu_log_reader, 1, path);
%!   assert ({id, message}, {"imu_log_readers:input_count", ...
%!                           "imu_log_reader: the file name and a reader's name are required"});
%!   [~, id] = error_of (@imu_log_reader, 1, path, "MaxFrames", 3);
%!   assert (id, "imu_log_readers:unknown_reader");
%!   [~, id] = error_of (@imu_log_datastore, 1, path);
%!   assert (id, "imu_log_readers:unknown_reader");
%!   if (! isempty (r.count))
%!     [~, id] = error_of (@imu_log_reader, 1, path, r.name);
%!     assert (id, "imu_log_readers:input_count");
%!   end
%!   imu_log_describe (path, r.name, r.count{:});
%!   given = {r.name, r.count{:}};
%!   heads = {{}, given(1)};
%!   for h = heads(1:1 + ! isempty (r.count))
%!     where = sprintf ("%s given %d inputs", r.name, numel (h{1}));
%!     lastwarn ("");
%!     reader = imu_log_reader (path, h{1}{:}, "MaxFrames", 3);
%!     [~, id] = lastwarn ();
%!     assert (id, "imu_log_readers:described_layout", where);
%!     assert (isequal ({reader.Reader, reader.ImuCount}, {r.name, double([r.count{:}])}), where);
%!     expected = imu_log_reader (path, given{:}, "MaxFrames", 3);
%!     while (hasdata (expected))
%!       assert (isequal (read (reader), read (expected)), where);
%!     end
%!     assert (! hasdata (reader), where);
%!     lastwarn ("");
%!     ds = imu_log_datastore (path, h{1}{:}, "PartBytes", 50);
%!     [~, id] = lastwarn ();
%!     assert (id, "imu_log_readers:described_layout", where);
%!     assert (isequal (readall (ds), readall (imu_log_datastore (path, given{:}, "PartBytes", 50))), where);
%!     assert (numpartitions (ds) > 1, where);
%!   end
%!   % What the call names wins; a description of another reader is left out.
%!   other = reader_table ()(1 + mod (find (strcmp ({reader_table().name}, r.name)), 4));
%!   lastwarn ("");
%!   reader = imu_log_reader (path, other.name, other.count{:});
%!   [~, id] = lastwarn ();
%!   assert ({reader.Reader, id}, {other.name, ""});
%!   delete ([path ".imu-log.json"]);
%!   delete (path);
%! end
