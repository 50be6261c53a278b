function frame = make_frame (body, frame_length)
  % A valid frame: 0xAA, then BODY (zero-padded to FRAME_LENGTH - 3 bytes), then the big-endian
  % sum of all bytes before the checksum word, modulo 65536.
  body = uint8 (body(:)');
  body(end+1:frame_length-3) = 0;
  frame = [uint8(170), body(1:frame_length-3)];
  s = mod (sum (double (frame)), 65536);
  frame = [frame, uint8([floor(s / 256), mod(s, 256)])];
end
