function [frames, marks, offsets, runs, tail] = reference_scan (bytes, frame_length)
  % The scan read literally, as a model for the readers: a buffer of FRAME_LENGTH bytes, reads of
  % FRAME_LENGTH bytes, or of i bytes after a rejected candidate whose 0xAA at position i was
  % moved down; the first read the log cannot fill ends it. FRAMES holds one accepted frame per
  % column; OFFSETS (1 x K) the zero-based log offset of each; RUNS one row per maximal run of
  % rejected candidates, [zero-based offset of its first candidate, bytes from there to the next
  % accepted frame or to the end of the log, marks in it]; TAIL the bytes of the last candidate
  % the log could not complete.
  bytes = uint8 (bytes(:));
  L = frame_length;
  frames = zeros (L, 0, "uint8");
  marks = 0;
  offsets = zeros (1, 0);
  runs = zeros (0, 3);
  in_run = false;
  tail = numel (bytes);
  if (numel (bytes) < L)
    return;
  end
  buffer = bytes(1:L);
  next = L + 1;
  while (true)
    start = next - 1 - L;   % zero-based offset of the candidate in the buffer
    s = mod (sum (double (buffer(1:L-2))), 65536);
    if (buffer(1) == 170 && s == double (buffer(L-1)) * 256 + double (buffer(L)))
      frames(:, end+1) = buffer;
      offsets(end+1) = start;
      if (in_run)
        runs(end, 2) = start - runs(end, 1);
        in_run = false;
      end
      offset = 0;
      wanted = L;
    else
      marks += 1;
      if (! in_run)
        runs(end+1, :) = [start, 0, 0];
        in_run = true;
      end
      runs(end, 3) += 1;
      i = find (buffer(2:L) == 170, 1);
      if (isempty (i))
        offset = 0;
        wanted = L;
      else
        buffer(1:L-i) = buffer(i+1:L);
        offset = L - i;
        wanted = i;
      end
    end
    if (numel (bytes) - next + 1 < wanted)
      tail = offset + numel (bytes) - next + 1;
      if (in_run)
        runs(end, 2) = numel (bytes) - runs(end, 1);
      end
      return;
    end
    buffer(offset+1:offset+wanted) = bytes(next:next+wanted-1);
    next += wanted;
  end
end
