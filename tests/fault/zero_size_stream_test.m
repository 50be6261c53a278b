% Devices that never end, /dev/zero and /dev/urandom, and a named pipe whose writer has written
% frames and keeps the pipe open: none is a regular file, and none is read. Every reader returns
% at once with what it gives for a file that cannot be opened (every output an empty 0 x 0 matrix
% of its class) and prints no mark; imu_log_info raises imu_log_readers:cannot_open, saying it
% is not a regular file. A reader that read such a stream to its end would never return; the
% time limit CTest puts on this file makes that a failure (and a limit on memory keeps the marks
% it would gather from filling the machine meanwhile).

%!function check_reads_nothing (r, path)
%!  [out, printed] = call_reader (r.name, r.nout, path, r.count{:});
%!  assert (strcmp (printed, ""), "%s on %s: printed '%s'", r.name, path, printed);
%!  for s = 1:r.nout
%!    assert (isa (out{s}, r.classes{s}) && isequal (size (out{s}), [0 0]),
%!            "%s on %s: output %d", r.name, path, s);
%!  end
%!  [message, id] = error_of ("imu_log_info", 1, path, r.name, r.count{:});
%!  assert (id, "imu_log_readers:cannot_open");
%!  assert (message, ["imu_log_info: cannot open " path ": not a regular file"]);
%!endfunction

%!test
%! readers = reader_table ();
%! for r = readers
%!   for device = {"/dev/zero", "/dev/urandom"}
%!     check_reads_nothing (r, device{1});
%!   end
%! end

%!test
%! readers = reader_table ();
%! folder = tempname ();
%! mkdir (folder);
%! writers = [];
%! unwind_protect
%!   for r = readers
%!     source = write_log (repmat (r.frame, 1, 3));
%!     pipe = fullfile (folder, [r.name ".pipe"]);
%!     assert (mkfifo (pipe, 600), 0);
%!     % The writer opens the pipe for reading and writing, which never waits, writes the
%!     % frames, then keeps the pipe open without writing more, as a live recorder between
%!     % frames does; timeout ends it should the test fail first.
%!     writer = sprintf ("exec <> \"%s\"; cat \"%s\" >&0; exec sleep 60", pipe, source);
%!     [status, pid] = system (["timeout 60 sh -c '" writer "' > /dev/null 2>&1 & echo $!"]);
%!     assert (status, 0);
%!     writers(end+1) = str2double (pid);
%!     check_reads_nothing (r, pipe);
%!     kill (writers(end), 15);
%!     writers(end) = [];
%!     delete (pipe);
%!     delete (source);
%!   end
%! unwind_protect_cleanup
%!   for pid = writers  % the writer of a reader that failed
%!     kill (pid, 15);
%!   end
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect
