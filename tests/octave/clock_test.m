% The log's one clock: on damaged logs whose stamps wrap past 2^32 and step back, every way of
% reading a part (a reader object's parts, parts chained by 'Clock', 'Index' at a block start,
% planned parts, frame and stamp ranges with and without an index, datastore parts) gives each
% frame the number and the unwrapped stamp the whole read gives it, for every reader
% (record14_scan numbers its frames and has no stamps); 'TickRate' counts seconds from the
% log's first frame.

%!shared readers, logs, wholes
%! readers = reader_table ();
%! logs = cell (1, numel (readers));
%! wholes = cell (1, numel (readers));
%! for i = 1:numel (readers)
%!   r = readers(i);
%!   logs{i} = write_log (stamped_log (numel (r.frame), 420, 10 + i));
%!   w = imu_log_read (logs{i}, r.name, r.count{:}, "Offsets", true);
%!   if (r.nout > 1)
%!     w.t = unwrap_time_stamps (w.time_stamps);
%!   else
%!     w.t = [];
%!   end
%!   wholes{i} = w;
%! end

%!function check_on_clock (part, whole, where)
%!  % Each frame of PART, found in the whole read by its offset, has the whole read's number
%!  % (from first_frame on, for a part of consecutive frames) and unwrapped stamp.
%!  [found, at] = ismember (part.offsets, whole.offsets);
%!  assert (all (found), "%s: a frame the whole read lacks", where);
%!  assert (class (part.unwrapped_time_stamps), "int64");
%!  if (isempty (at))
%!    return;
%!  end
%!  assert (isequal (part.first_frame, at(1)), "%s: first_frame", where);
%!  if (isempty (whole.t))
%!    assert (isequal (size (part.unwrapped_time_stamps), [1 0]), where);
%!  else
%!    assert (isequal (double (part.unwrapped_time_stamps), whole.t(at)), "%s: unwrapped stamps", where);
%!  end
%!endfunction

%!function check_consecutive (part, whole, where)
%!  check_on_clock (part, whole, where);
%!  at = find (ismember (whole.offsets, part.offsets));
%!  assert (isequal (at, part.first_frame + (0:columns (part.offsets) - 1)), "%s: frame numbers", where);
%!endfunction

%!function parts = chained (path, r, varargin)
%!  % The log read part after part with imu_log_read, each going on from the last one's clock.
%!  parts = {};
%!  start = 0;
%!  clock = [];
%!  do
%!    part = imu_log_read (path, r.name, r.count{:}, "Start", start, "Clock", clock, ...
%!                         "Offsets", true, varargin{:});
%!    parts{end+1} = part;
%!    start = part.next;
%!    clock = part.next_clock;
%!  until (part.done)
%!endfunction

%!test
%! % The whole read is on the clock, from frame 1; the logs wrap, and step back.
%! for i = 1:numel (readers)
%!   w = wholes{i};
%!   check_consecutive (w, w, readers(i).name);
%!   assert (w.first_frame, 1);
%!   assert (w.next_clock.frame, columns (w.offsets) + 1);
%!   if (! isempty (w.t))
%!     assert (any (diff (w.t) < 0) && w.t(1) < 2^32 && w.t(end) > 2^32);
%!     assert ([w.next_clock.last_unwrapped, w.next_clock.origin], int64 ([w.t(end), w.t(1)]));
%!   else
%!     assert (isempty (w.next_clock.last_unwrapped) && isempty (w.next_clock.origin));
%!   end
%! end

%!test
%! % Parts one after another: a reader object's, and imu_log_read's chained by 'Clock'.
%! for i = 1:numel (readers)
%!   r = readers(i);
%!   for max_frames = [1 7 150]
%!     where = sprintf ("%s, parts of %d", r.name, max_frames);
%!     reader = imu_log_reader (logs{i}, r.name, r.count{:}, "MaxFrames", max_frames, "Offsets", true);
%!     got = {};
%!     while (hasdata (reader))
%!       got{end+1} = read (reader);
%!     end
%!     for ways = {got, chained(logs{i}, r, "MaxFrames", max_frames)}
%!       for p = 1:numel (ways{1})
%!         check_consecutive (ways{1}{p}, wholes{i}, sprintf ("%s, part %d", where, p));
%!       end
%!       assert (isequal (ways{1}{end}.next_clock, wholes{i}.next_clock), where);
%!     end
%!     % Read again after reset, from the start's clock.
%!     reset (reader);
%!     check_consecutive (read (reader), wholes{i}, [where ", after reset"]);
%!   end
%! end

%!test
%! % 'Index' gives the clock at the start of each of its blocks, and none elsewhere.
%! for i = 1:numel (readers)
%!   r = readers(i);
%!   idx = imu_log_index (logs{i}, r.name, r.count{:}, "BlockFrames", 37);
%!   for b = 1:rows (idx.blocks)
%!     start = double (idx.blocks(b, 2));
%!     part = imu_log_read (logs{i}, r.name, r.count{:}, "Start", start, "Index", idx, ...
%!                          "MaxFrames", 50, "Offsets", true);
%!     check_consecutive (part, wholes{i}, sprintf ("%s, block %d", r.name, b));
%!     assert (part.first_frame, double (idx.blocks(b, 1)) + 1);
%!   end
%!   part = imu_log_read (logs{i}, r.name, r.count{:}, "Start", double (idx.blocks(2, 2)) + 1, ...
%!                        "Index", idx);
%!   assert (isnan (part.first_frame) && isnan (part.next_clock.frame), r.name);
%!   assert (size (part.unwrapped_time_stamps), [1 0]);
%!   % A bare Start past 0 does not know the clock either, and says so.
%!   part = imu_log_read (logs{i}, r.name, r.count{:}, "Start", double (idx.blocks(2, 2)));
%!   assert (isnan (part.first_frame) && size (part.unwrapped_time_stamps, 2) == 0, r.name);
%! end

%!test
%! % Planned parts, read in any order with their clock; the plan's records know their frames.
%! for i = 1:numel (readers)
%!   r = readers(i);
%!   w = wholes{i};
%!   for part_bytes = [3 * numel(r.frame) + 1, 2000, Inf]
%!     plan = imu_log_plan (logs{i}, r.name, r.count{:}, "PartBytes", part_bytes);
%!     assert (fieldnames (plan)', {"start", "stop", "frames", "marks", "first_frame", ...
%!                                  "first_unwrapped", "last_unwrapped", "nondecreasing", "clock"});
%!     assert ([plan.first_frame], 1 + cumsum ([0, plan(1:end-1).frames]));
%!     for p = numel (plan):-1:1
%!       where = sprintf ("%s, parts of %d bytes, part %d", r.name, part_bytes, p);
%!       part = imu_log_read (logs{i}, r.name, r.count{:}, "Start", plan(p).start, ...
%!                            "Stop", plan(p).stop, "Clock", plan(p).clock, "Offsets", true);
%!       check_consecutive (part, w, where);
%!       frames = plan(p).first_frame + (0:plan(p).frames - 1);
%!       if (isempty (w.t) || isempty (frames))
%!         assert (isempty (plan(p).first_unwrapped) && isempty (plan(p).last_unwrapped), where);
%!       else
%!         assert (isequal ([plan(p).first_unwrapped, plan(p).last_unwrapped], int64 (w.t(frames([1 end])))), where);
%!         assert (isequal (plan(p).nondecreasing, all (diff (w.t(frames)) >= 0)), where);
%!       end
%!     end
%!   end
%! end

%!test
%! % Ranges of frames and of stamps, with and without an index.
%! rand ("state", 5);
%! for i = 1:numel (readers)
%!   r = readers(i);
%!   w = wholes{i};
%!   K = columns (w.offsets);
%!   idx = imu_log_index (logs{i}, r.name, r.count{:}, "BlockFrames", 16);
%!   for trial = 1:6
%!     first = 1 + floor (K * rand ());
%!     last = min (K, first + floor (80 * rand ()));
%!     for index = {{}, {"Index", idx}}
%!       where = sprintf ("%s, frames [%d %d], %d index arguments", r.name, first, last, numel (index{1}));
%!       part = imu_log_read (logs{i}, r.name, r.count{:}, "Frames", [first last], "Offsets", true, index{1}{:});
%!       check_consecutive (part, w, where);
%!       assert (isequal (part.first_frame, first), where);
%!       if (isempty (w.t))
%!         continue;
%!       end
%!       t0 = w.t(first);
%!       t1 = t0 + floor (2000 * rand ());
%!       part = imu_log_read (logs{i}, r.name, r.count{:}, "TimeStamps", [t0 t1], "Offsets", true, index{1}{:});
%!       where = sprintf ("%s, stamps [%d %d], %d index arguments", r.name, t0, t1, numel (index{1}));
%!       check_on_clock (part, w, where);
%!       assert (isequal (part.offsets, w.offsets(w.t >= t0 & w.t <= t1)), where);
%!     end
%!   end
%! end

%!test
%! % Datastore parts over two logs, each part on its own log's clock, read in any order.
%! for i = 1:numel (readers)
%!   r = readers(i);
%!   ds = imu_log_datastore (logs([i, 1 + mod(i, numel (logs))]), r.name, r.count{:}, ...
%!                           "PartBytes", 1500, "Offsets", true);
%!   n = numpartitions (ds);
%!   assert (n > 4);
%!   for k = n:-1:1
%!     sub = partition (ds, n, k);
%!     [part, info] = read (sub);
%!     where = sprintf ("%s, datastore part %d", r.name, k);
%!     check_consecutive (part, wholes{find (strcmp (logs, info.Filename))}, where);
%!     assert (isequal (info.FirstFrame, part.first_frame), where);
%!   end
%!   joined = readall (partition (ds, 1, 1));
%!   assert (joined.first_frame, 1);
%! end

%!test
%! % The README's example: a part's own unwrapped stamps select its frames again, on a log that
%! % has wrapped before the part; its stamps unwrapped on their own would select none.
%! r = readers(1);
%! w = wholes{1};
%! after = find (w.t > 2^32 + 500, 1);
%! idx = imu_log_index (logs{1}, r.name, r.count{:});
%! part = imu_log_read (logs{1}, r.name, r.count{:}, "Frames", [after, after + 40], "Index", idx, "Offsets", true);
%! t = part.unwrapped_time_stamps;
%! slice = imu_log_read (logs{1}, r.name, r.count{:}, "TimeStamps", [t(1) t(end)], "Index", idx, "Offsets", true);
%! assert (all (ismember (part.offsets, slice.offsets)));
%! assert (isequal (slice.offsets, w.offsets(w.t >= t(1) & w.t <= t(end))));
%! own = unwrap_time_stamps (part.time_stamps);
%! none = imu_log_read (logs{1}, r.name, r.count{:}, "TimeStamps", [own(1) own(end)], "Index", idx);
%! assert (isempty (none.time_stamps));

%!test
%! % 'TickRate': seconds from the log's first frame on every path, and in info and summaries.
%! hz = 2.5e4;
%! for i = 1:3
%!   r = readers(i);
%!   w = wholes{i};
%!   seconds = @(part) (w.t(ismember (w.offsets, part.offsets)) - w.t(1)) / hz;
%!   parts = chained (logs{i}, r, "MaxFrames", 33, "TickRate", hz);
%!   reader = imu_log_reader (logs{i}, r.name, r.count{:}, "MaxFrames", 60, "Offsets", true, "TickRate", hz);
%!   parts{end+1} = read (reader);
%!   parts{end+1} = read (reader);
%!   plan = imu_log_plan (logs{i}, r.name, r.count{:}, "PartBytes", 2500);
%!   parts{end+1} = imu_log_read (logs{i}, r.name, r.count{:}, "Start", plan(2).start, "Stop", plan(2).stop, ...
%!                                "Clock", plan(2).clock, "Offsets", true, "TickRate", hz);
%!   parts{end+1} = imu_log_read (logs{i}, r.name, r.count{:}, "Frames", [90 130], "Offsets", true, "TickRate", hz);
%!   parts{end+1} = imu_log_read (logs{i}, r.name, r.count{:}, "TimeStamps", w.t([90 130]), "Offsets", true, "TickRate", hz);
%!   for p = 1:numel (parts)
%!     assert (max (abs (parts{p}.seconds - seconds (parts{p})) ./ max (1, abs (seconds (parts{p})))) < 1e-14, "%s, part %d", r.name, p);
%!   end
%!   info = imu_log_info (logs{i}, r.name, r.count{:}, "tickrate", hz);
%!   assert ([info.duration_seconds, info.median_step_seconds], [info.duration, info.median_step] / hz);
%!   s = imu_log_summary (logs{i}, r.name, r.count{:}, "Frames", [10 200], "TickRate", hz);
%!   assert ([s.duration_seconds, s.median_step_seconds], [s.duration, s.median_step] / hz);
%! end
%! % No stamps, or no clock: no seconds.
%! part = imu_log_read (logs{4}, "record14_scan", "TickRate", hz);
%! assert (size (part.seconds), [1 0]);
%! info = imu_log_info (logs{4}, "record14_scan", "TickRate", hz);
%! assert (isempty (info.duration_seconds) && isempty (info.median_step_seconds));
%! part = imu_log_read (logs{1}, readers(1).name, readers(1).count{:}, "Start", 100, "TickRate", hz);
%! assert (size (part.seconds), [1 0]);

%!test
%! % Names: info's first and last stamps raw and unwrapped; a summary's unwrapped under both
%! % names, the old ones kept for a release.
%! for i = 1:3
%!   r = readers(i);
%!   w = wholes{i};
%!   info = imu_log_info (logs{i}, r.name, r.count{:});
%!   assert ({info.first_time_stamp, info.last_time_stamp}, {w.time_stamps(1), w.time_stamps(end)});
%!   assert ([info.first_unwrapped, info.last_unwrapped], w.t([1 end]));
%!   s = imu_log_summary (logs{i}, r.name, r.count{:});
%!   assert ([s.first_unwrapped, s.last_unwrapped], w.t([1 end]));
%!   assert ([s.first_time_stamp, s.last_time_stamp], w.t([1 end]));
%! end

%!test
%! for i = 1:numel (logs)
%!   delete (logs{i});
%! end
