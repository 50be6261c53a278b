function count = open_files ()
  % The number of descriptors this process holds (the listing's own included, the same each time).
  count = numel (readdir ("/proc/self/fd"));
end
