function stats = read_large_log_example (path, bytes, frames_per_part)
  % stats = read_large_log_example (path, bytes, frames_per_part)
  %
  % Reads an inertial array log of 255 IMUs (3070-byte frames) part by part with imu_log_reader
  % and works out each IMU's mean and standard deviation of each of its six channels, holding
  % one part at a time: the memory it takes is the same for a log of 100 MB as for one of 10 GB.
  % A one-line progress indicator is printed while it reads.
  %
  %   read_large_log_example ()                       writes a 30 MB log to a temporary file,
  %                                                   reads it, and deletes it again
  %   read_large_log_example ('big.bin', 4e9)         writes a 4 GB log to big.bin, then reads it
  %   read_large_log_example ('big.bin')              reads the log already in big.bin
  %   read_large_log_example ('big.bin', [], 50000)   parts of 50000 frames (default 10000)
  %
  % The log written holds slow sine waves with a little noise, a different phase for each IMU
  % and channel, and one damaged frame in every 10000 (so the reader has something to reject).
  % STATS holds frames, marks, bytes, seconds, and mean and std, each 6 x 255: row c, column i
  % for channel c of IMU i (std normalised by K - 1, as std does).
  N = 255;
  write = nargin >= 2 && ~isempty (bytes);
  if (nargin < 1 || isempty (path))
    path = [tempname() '.bin'];
    bytes = 30e6;
    write = true;
    cleanup = onCleanup (@() delete (path));
  end
  if (write)
    write_array_log (path, N, bytes);
  end
  if (nargin < 3 || isempty (frames_per_part))
    frames_per_part = 10000;
  end

  started = tic ();
  r = imu_log_reader (path, 'array_inertial_scan', N, 'MaxFrames', frames_per_part, 'Raw', false);
  total = 0;
  marks = 0;
  mean_so_far = zeros (6 * N, 1);
  squares = zeros (6 * N, 1);   % sum of squared distances from the mean
  while (hasdata (r))
    part = read (r);
    marks = marks + part.marks;
    % Columns a few thousand at a time, so that their double copy stays small beside the part.
    K = size (part.inertial, 2);
    for first = 1:2000:K
      x = double (part.inertial(:, first:min (first + 1999, K)));
      [total, mean_so_far, squares] = combine (total, mean_so_far, squares, x);
    end
    fprintf ('\r%5.1f %%  %d frames  %d marks', 100 * progress (r), total, marks);
    flush_output ();
  end
  fprintf ('\n');

  stats.frames = total;
  stats.marks = marks;
  listing = dir (path);
  stats.bytes = listing.bytes;
  stats.seconds = toc (started);
  stats.mean = reshape (mean_so_far, 6, N);
  stats.std = reshape (sqrt (squares / max (total - 1, 1)), 6, N);
  fprintf ('%d frames and %d marks in %.1f MB, %.1f s\n', total, marks, stats.bytes / 1e6, ...
           stats.seconds);
  fprintf ('IMU   channel means                              channel standard deviations\n');
  for i = [1 128 255]
    fprintf ('%3d  %s   %s\n', i, sprintf ('%7.1f', stats.mean(:, i)), sprintf ('%7.1f', stats.std(:, i)));
  end
end

function [n, mu, m2] = combine (n, mu, m2, x)
  % Chan's update: the running count, mean and sum of squares joined with those of block x, so
  % that a long log's statistics do not lose precision to one large sum of squares.
  k = size (x, 2);
  if (k == 0)
    return;
  end
  block_mean = sum (x, 2) / k;
  block_m2 = sum ((x - block_mean) .^ 2, 2);
  delta = block_mean - mu;
  joined = n + k;
  mu = mu + delta * (k / joined);
  m2 = m2 + block_m2 + delta .^ 2 * (n * k / joined);
  n = joined;
end

function write_array_log (path, N, bytes)
  % About BYTES bytes of whole frames of N IMUs, written 1000 frames at a time.
  L = 12 * N + 10;
  frames = floor (bytes / L);
  fid = fopen (path, 'w');
  if (fid < 0)
    error ('imu_log_readers:cannot_open', 'read_large_log_example: cannot write %s', path);
  end
  closer = onCleanup (@() fclose (fid));
  rand ('state', 1);
  channel = (0:6 * N - 1)';
  for first = 0:1000:frames - 1
    k = first:min (first + 999, frames - 1);
    phase = 2 * pi * (k / 2000 + channel / (6 * N));
    values = round (2000 * sin (phase) + 50 * (rand (size (phase)) - 0.5));
    words = typecast (int16 (values(:)), 'uint16');
    block = zeros (L, numel (k), 'uint8');
    block(1, :) = 170;
    stamps = mod (10 * k, 2^32);
    block(5:8, :) = uint8 (mod (floor (stamps ./ 256 .^ [3; 2; 1; 0]), 256));
    block(9:2:L-2, :) = reshape (uint8 (bitshift (words, -8)), 6 * N, []);
    block(10:2:L-2, :) = reshape (uint8 (bitand (words, 255)), 6 * N, []);
    sums = mod (sum (double (block(1:L-2, :)), 1), 65536);
    block(L-1, :) = floor (sums / 256);
    block(L, :) = mod (sums, 256);
    damaged = mod (k, 10000) == 5000;
    block(L, damaged) = bitxor (block(L, damaged), 1);
    fwrite (fid, block(:), 'uint8');
    fprintf ('\rwriting %s: %5.1f %%', path, 100 * (k(end) + 1) / frames);
    flush_output ();
  end
  fprintf ('\n');
end

function flush_output ()
  % Octave buffers what it prints; MATLAB shows it at once.
  if (exist ('OCTAVE_VERSION', 'builtin'))
    fflush (stdout);
  end
end
