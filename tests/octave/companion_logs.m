function logs = companion_logs (L)
  % Logs of FRAME_LENGTH-byte frames that put a reading in parts to the test, as a struct array
  % of label and bytes: damage of every kind the scan meets (checksums hit, stray bytes, junk,
  % false headers), frames and junk rich in 0xAA, a log cut inside its last frame, a clean one,
  % and logs with no frame at all. The same bytes on every call.
  rand ("state", L);
  frame = @(k) make_frame (mod (k * (1:L-3) + floor (k / 3), 256), L);
  damaged = uint8 ([]);
  rich = uint8 ([]);
  clean = uint8 ([]);
  for k = 1:40
    f = frame (k);
    clean = [clean, f];
    switch (mod (k, 6))
      case 1
        f(end) = bitxor (f(end), 1);              % checksum hit
      case 2
        f = [uint8(randi ([0 255], 1, 3)), f];    % stray bytes
      case 3
        f = [uint8([170 0 170]), f];              % false headers
      case 4
        f(2 + mod (k, L - 3)) = 170;              % a header inside a damaged frame
    end
    damaged = [damaged, f];
    body = repmat (uint8 (170), 1, L - 3);
    body(1 + mod (k, L - 3)) = k;
    rich = [rich, make_frame(body, L), repmat(uint8(170), 1, mod (k, 4))];
  end
  logs = struct ("label", {"damaged", "0xAA-rich", "cut", "clean", "junk", "empty"}, ...
                 "bytes", {damaged, rich, damaged(1:end - floor (L / 2)), clean, ...
                           uint8(randi ([0 255], 1, 3 * L + 1)), uint8([])});
end
