function [frames, marks] = reference_scan (bytes, frame_length)
  % The scan read literally, as a model for the readers: a buffer of FRAME_LENGTH bytes, reads of
  % FRAME_LENGTH bytes, or of i bytes after a rejected candidate whose 0xAA at position i was
  % moved down; the first read the log cannot fill ends it. FRAMES holds one accepted frame per
  % column.
  bytes = uint8 (bytes(:));
  L = frame_length;
  frames = zeros (L, 0, "uint8");
  marks = 0;
  next = 1;
  if (numel (bytes) < L)
    return;
  end
  buffer = bytes(1:L);
  next = L + 1;
  while (true)
    s = mod (sum (double (buffer(1:L-2))), 65536);
    if (buffer(1) == 170 && s == double (buffer(L-1)) * 256 + double (buffer(L)))
      frames(:, end+1) = buffer;
      offset = 0;
      wanted = L;
    else
      marks += 1;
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
      return;
    end
    buffer(offset+1:offset+wanted) = bytes(next:next+wanted-1);
    next += wanted;
  end
end
