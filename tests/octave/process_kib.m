function kib = process_kib (field)
  % A memory figure of this process from /proc/self/status, in KiB: "VmRSS" for the resident
  % size now, "VmHWM" for its peak so far.
  status = fileread ("/proc/self/status");
  kib = str2double (regexp (status, [field ':\s*(\d+)'], "tokens", "once"){1});
end
