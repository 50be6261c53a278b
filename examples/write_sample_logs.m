function paths = write_sample_logs (folder)
  % paths = write_sample_logs (folder)
  %
  % Writes one small sample log of each format into FOLDER (created if needed) and returns
  % their paths in a struct with the fields inertial, thermal, float and records:
  %   inertial  4 IMUs, 200 frames of slow sine waves, with one damaged frame and a stray byte
  %   thermal   8 IMUs, 50 frames of temperature words
  %   float     one unit, 100 frames of single-precision values
  %   records   40 front-end records of fourteen signed values
  if (nargin < 1)
    folder = tempname ();
  end
  if (! exist (folder, "dir"))
    mkdir (folder);
  end
  paths.inertial = write_bytes (fullfile (folder, "sample_inertial_4imu.bin"), inertial_log (4, 200));
  paths.thermal = write_bytes (fullfile (folder, "sample_thermal_8imu.bin"), thermal_log (8, 50));
  paths.float = write_bytes (fullfile (folder, "sample_float.bin"), float_log (100));
  paths.records = write_bytes (fullfile (folder, "sample_records.bin"), records_log (40));
end

function bytes = inertial_log (n, count)
  t = (0:count-1) / 100;
  bytes = uint8 ([]);
  for k = 1:count
    values = zeros (6 * n, 1);
    for imu = 1:n
      phase = 2 * pi * (t(k) + imu / n);
      values(6*imu-5:6*imu) = round (1000 * [sin(phase) cos(phase) sin(2*phase) 0.5 -0.5 imu/n]);
    end
    frame = frame_of ([be32(10 * (k - 1)), be16(values)]);
    if (k == 50)
      frame(end) = bitxor (frame(end), 255);   % a damaged frame: one mark, one frame lost
    elseif (k == 120)
      frame = [uint8(7), frame];               % a stray byte: one mark, no frame lost
    end
    bytes = [bytes, frame];
  end
end

function bytes = thermal_log (n, count)
  bytes = uint8 ([]);
  for k = 1:count
    words = round (2500 + 100 * (1:n) + 10 * sin (k / 5));
    bytes = [bytes, frame_of([be32(k), be16(words)])];
  end
end

function bytes = float_log (count)
  bytes = uint8 ([]);
  for k = 1:count
    values = single ([sin(k/10) cos(k/10) 9.81 0.01*k -0.01*k 0]);
    bytes = [bytes, frame_of([be32(k * 5), typecast(swapbytes (values), "uint8")])];
  end
end

function bytes = records_log (count)
  bytes = uint8 ([]);
  for k = 1:count
    values = int32 ([k, -k, (1:12) * k]);
    bytes = [bytes, frame_of(typecast (swapbytes (values), "uint8"))];
  end
end

function frame = frame_of (fields)
  % Header, three uninterpreted bytes, the fields, and the checksum word.
  frame = [uint8([170 1 2 3]), uint8(fields)];
  s = mod (sum (double (frame)), 65536);
  frame = [frame, uint8([floor(s / 256), mod(s, 256)])];
end

function b = be16 (values)
  b = typecast (swapbytes (int16 (values(:)')), "uint8");
end

function b = be32 (value)
  b = typecast (swapbytes (uint32 (value)), "uint8");
end

function path = write_bytes (path, bytes)
  fid = fopen (path, "wb");
  fwrite (fid, bytes, "uint8");
  fclose (fid);
end
