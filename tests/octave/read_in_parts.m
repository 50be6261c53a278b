function [joined, marks, parts] = read_in_parts (path, reader, count, max_frames, varargin)
  % Reads the log PATH with imu_log_read in parts of at most MAX_FRAMES frames, each started at
  % the last one's next with its next_clock, until one says done, and joins the parts field by field along their
  % columns (next, marks, done and where the part stands on the log's clock left out). COUNT is {} or {imuCount}; VARARGIN more options.
  % MARKS adds up the parts' marks; PARTS holds every part as it came. Fails the test when
  % anything is printed, or when a part before the last is not full.
  start = 0;
  clock = [];
  marks = 0;
  parts = {};
  while (true)
    printed = evalc ("part = imu_log_read (path, reader, count{:}, 'Start', start, 'Clock', clock, 'MaxFrames', max_frames, varargin{:});");
    assert (printed, "");
    parts{end+1} = part;
    marks += part.marks;
    if (part.done)
      break;
    end
    % The first field is always a matrix of one column per frame.
    first = fieldnames (part){1};
    assert (isequal (columns (part.(first)), max_frames), "a part before the last is full");
    assert (part.next > start, "a part that is not done moves on");
    assert (numel (parts) < 100000, "the parts never end");
    start = part.next;
    clock = part.next_clock;
  end
  names = setdiff (fieldnames (parts{1}), {"next", "marks", "done", "first_frame", "next_clock"}, "stable");
  joined = struct ();
  for n = 1:numel (names)
    columns_of = cellfun (@(p) p.(names{n}), parts, "UniformOutput", false);
    joined.(names{n}) = horzcat (columns_of{:});
  end
end
