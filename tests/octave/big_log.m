function bytes = big_log (L, total, seed)
  % About TOTAL bytes of valid L-byte frames (bodies drawn from SEED, header bytes included), with
  % damage of every kind around each MiB boundary, where the readers cut their chunks: junk, a
  % run of header bytes, flipped bytes, a frame cut short. A row of uint8.
  rand ("seed", seed);
  K = ceil (total / L);
  frames = uint8 (floor (rand (L, K) * 256));
  frames(1, :) = 170;
  s = mod (sum (double (frames(1:L-2, :)), 1), 65536);
  frames(L-1, :) = floor (s / 256);
  frames(L, :) = mod (s, 256);
  bytes = frames(:)';
  mib = 2^20;
  pieces = {};
  from = 1;
  for c = mib:mib:numel (bytes) - 4 * L
    k = mod (c / mib, 4);
    pieces{end+1} = bytes(from:c - 3);
    switch (k)
      case 1
        pieces{end+1} = uint8 ([170 170 1 2 3 170]);
      case 2
        pieces{end+1} = repmat (uint8 (170), 1, 2 * L + 1);
      case 3
        pieces{end+1} = bitxor (bytes(c - 2:c + 1), uint8 (16));
        from = c + 2;
        continue;
      otherwise
        pieces{end+1} = bytes(c - 2:c + floor (L / 2));
        pieces{end+1} = uint8 (7);
    end
    from = c - 2;
  end
  pieces{end+1} = bytes(from:end);
  pieces{end+1} = uint8 ([170 1 2]);
  bytes = [pieces{:}];
end
