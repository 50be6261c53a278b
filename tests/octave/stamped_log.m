function bytes = stamped_log (L, frames, seed)
  % A damaged log of FRAMES frames of L bytes whose time stamps wrap past 2^32 - 1 and step back
  % now and then, with gaps: checksums hit, stray bytes and false headers between frames, and a
  % cut tail. Float frames (L = 34) hold finite values, so that statistics of them mean
  % something. The same bytes for the same arguments.
  rand ("state", seed);
  stamp = 2^32 - 40 * floor (frames / 3);
  parts = cell (1, frames + 1);
  for k = 1:frames
    step = 40 + floor (3 * rand ());
    if (rand () < 0.08)
      step = -floor (90 * rand ());   % a step back
    elseif (rand () < 0.05)
      step = 200;                     % a gap
    end
    stamp = mod (stamp + step, 2^32);
    body = uint8 (floor (256 * rand (1, L - 3)));
    if (L >= 10)
      body(4:7) = uint8 (mod (floor (stamp ./ 256 .^ (3:-1:0)), 256));
    end
    if (L == 34)
      values = single (9.81 + 0.05 * randn (1, 6));
      body(8:31) = flipud (reshape (typecast (values, "uint8"), 4, 6))(:)';
    end
    f = make_frame (body, L);
    damage = floor (9 * rand ());
    if (damage == 0)
      f(end) = bitxor (f(end), 1);
    elseif (damage == 1)
      f = [uint8([170 floor(256 * rand ()) 0]), f];
    elseif (damage == 2)
      f = [uint8(floor (256 * rand ())), f];
    end
    parts{k} = f;
  end
  parts{end} = uint8 ([170 1 2]);
  bytes = [parts{:}];
end
