function stats = read_large_log_example (path, bytes, reader, N, max_bytes)
  % stats = read_large_log_example (path, bytes, reader, N, max_bytes)
  %
  % Works out every channel's mean and standard deviation of a log of any size, and its time
  % span, with memory that does not grow with the log: it checks that the reader and IMU count
  % fit the log (imu_log_info), summarises it exactly in one pass (imu_log_summary), then reads
  % it part by part (imu_log_reader, parts of at most MAX_BYTES bytes) to follow its time stamps
  % across the parts, printing a one-line progress indicator. A reader or IMU count that leaves
  % most of the log outside frames stops it with imu_log_info's warning, before any statistics.
  %
  %   read_large_log_example ()                        writes a 30 MB log of 255 IMUs to a
  %                                                    temporary file, reads it, deletes it
  %   read_large_log_example ('big.bin', 4e9)          writes a 4 GB log to big.bin, reads it
  %   read_large_log_example ('big.bin')               reads big.bin, its reader and IMU count
  %                                                    guessed (imu_log_guess)
  %   read_large_log_example ('big.bin', [], 'array_inertial_scan', 64)
  %                                                    reads big.bin with that reader and N
  %   read_large_log_example ('big.bin', [], [], [], 2^20)   parts of 1 MiB (default 64 MiB)
  %
  % The log written holds slow sine waves with a little noise, a different phase for each IMU
  % and channel, and one damaged frame in every 10000 (so the reader has something to reject).
  % STATS holds reader, imu_count, plausible, frames, marks, bytes, seconds, duration (ticks of
  % the unwrapped time stamps), and mean and std, each 6 x N (rows x N for the other readers'
  % channels; std normalised by K - 1, as std does). Without a plausible layout, mean and std
  % are empty.
  write = nargin >= 2 && ~isempty (bytes);
  if (nargin < 1 || isempty (path))
    path = [tempname() '.bin'];
    bytes = 30e6;
    write = true;
    cleanup = onCleanup (@() delete (path));
  end
  if (nargin < 3 || isempty (reader))
    reader = '';
  end
  if (write)
    if (isempty (reader))
      reader = 'array_inertial_scan';
      N = 255;
    end
    write_array_log (path, N, bytes);
  end
  if (nargin < 5 || isempty (max_bytes))
    max_bytes = 2^26;
  end
  if (isempty (reader))
    guesses = imu_log_guess (path);
    if (isempty (guesses))
      error ('read_large_log_example: no reader fits %s; name the reader and N', path);
    end
    reader = guesses(1).reader;
    N = guesses(1).imu_count;
    with = '';
    if (~isempty (N))
      with = sprintf (' with %d IMUs', N);
    end
    fprintf ('guessed: %s%s\n', reader, with);
  end
  count = {};
  if (~isempty (N))
    count = {N};
  end

  started = tic ();
  stats = struct ('reader', reader, 'imu_count', N, 'plausible', false, 'frames', 0, ...
                  'marks', 0, 'bytes', 0, 'seconds', 0, 'duration', [], 'mean', [], 'std', []);
  % imu_log_info warns (imu_log_readers:implausible_layout) when less than half of the log lies
  % in frames of this layout: statistics of such frames are noise, so stop here.
  info = imu_log_info (path, reader, count{:});
  stats.bytes = info.bytes;
  stats.frames = info.frames;
  stats.marks = info.marks;
  if (info.fraction < 0.5 && info.bytes >= 8 * info.frame_length)
    fprintf ('only %.1f %% of %s lies in %s frames: no statistics\n', 100 * info.fraction, ...
             path, reader);
    return;
  end
  stats.plausible = true;

  % The statistics: exact, in one pass, without keeping a frame.
  s = imu_log_summary (path, reader, count{:});
  rows = numel (s.mean);
  per_imu = 6 * (strcmp (reader, 'array_inertial_scan') || strcmp (reader, 'single_float_scan'));
  if (per_imu == 0)
    per_imu = 1;
  end
  stats.mean = reshape (s.mean, per_imu, rows / per_imu);
  stats.std = reshape (sqrt (s.variance), per_imu, rows / per_imu);

  % The time stamps across parts: each part's are the whole log's, unwrapped from its first
  % frame, however often the stamps have wrapped before the part.
  r = imu_log_reader (path, reader, count{:}, 'MaxBytes', max_bytes, 'Raw', false);
  first = [];
  last = [];
  while (hasdata (r))
    part = read (r);
    t = part.unwrapped_time_stamps;
    if (~isempty (t))
      if (isempty (first))
        first = double (t(1));
      end
      last = double (t(end));
    end
    fprintf ('\r%5.1f %%', 100 * progress (r));
    flush_output ();
  end
  fprintf ('\n');
  if (~isempty (first))
    stats.duration = last - first;
  end
  stats.seconds = toc (started);
  fprintf ('%d frames and %d marks in %.1f MB, %.1f s; %s ticks from the first stamp to the last\n', ...
           stats.frames, stats.marks, stats.bytes / 1e6, stats.seconds, num2str (stats.duration));
  fprintf ('unit  channel means                              channel standard deviations\n');
  units = size (stats.mean, 2);
  for i = unique ([1, ceil(units / 2), units])
    fprintf ('%3d  %s   %s\n', i, sprintf ('%7.1f', stats.mean(:, i)), sprintf ('%7.1f', stats.std(:, i)));
  end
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
