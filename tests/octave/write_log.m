function path = write_log (bytes)
  % Writes BYTES to a new temporary file and returns its path.
  path = [tempname(), ".bin"];
  fid = fopen (path, "wb");
  fwrite (fid, uint8 (bytes), "uint8");
  fclose (fid);
end
