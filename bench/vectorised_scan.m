function varargout = vectorised_scan (reader, path, imu_count)
  % The vectorised m-code design the readers are measured against: one fread of the whole file,
  % a reshape into one frame per column, the frame test as column sums, and the fields cut out
  % and byte-swapped with indexing and typecast. It reads aligned logs only (no
  % resynchronisation), which is all the clean benchmark logs need.
  n = double (imu_count);
  L = bench_frame_length (reader, n);
  fid = fopen (path, "rb");
  bytes = fread (fid, Inf, "uint8=>uint8");
  fclose (fid);
  K = floor (numel (bytes) / L);
  F = reshape (bytes(1:K * L), L, K);
  sums = mod (sum (F(1:L-2, :), 1, "double"), 65536);
  stored = double (F(L-1, :)) * 256 + double (F(L, :));
  F = F(:, F(1, :) == 170 & sums == stored);
  switch (reader)
    case "array_inertial_scan"
      varargout = {swapped(F(9:L-2, :), 2, "int16", 6 * n), swapped(F(5:8, :), 4, "uint32", 1), F(5:L-2, :)};
    case "array_thermal_scan"
      varargout = {swapped(F(9:L-2, :), 2, "int16", n), swapped(F(5:8, :), 4, "uint32", 1), reshape(F(5:L-2, :), 1, [])};
    case "single_float_scan"
      varargout = {swapped(F(9:32, :), 4, "single", 6), swapped(F(5:8, :), 4, "uint32", 1), reshape(F(5:32, :), 1, [])};
    case "record14_scan"
      varargout = {swapped(F(5:60, :), 4, "int32", 14)};
  end
end

function values = swapped (fields, width, cls, rows)
  % Big-endian fields of WIDTH bytes, one frame per column, as a ROWS x K matrix of class CLS.
  k = size (fields, 2);
  fields = reshape (fields, width, []);
  values = reshape (typecast (reshape (fields(end:-1:1, :), [], 1), cls), rows, k);
end
