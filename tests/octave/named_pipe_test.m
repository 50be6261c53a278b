% Files that are not regular files: a named pipe with no writer (which an ordinary open waits on
% for ever), and one that a writer has open, fed with valid frames and damage. Neither is read:
% every call returns at once. The readers give what they give for a file that cannot be opened,
% every output an empty 0 x 0 matrix of its class, with no message; the companions raise
% imu_log_readers:cannot_open, saying it is not a regular file. A call that waited on the pipe
% would never return; the time limit CTest puts on this file makes that a failure.

%!function check_refused (readers, pipe)
%!  for r = readers
%!    [out, printed] = call_reader (r.name, r.nout, pipe, r.count{:});
%!    assert (strcmp (printed, ""), "%s: printed '%s'", r.name, printed);
%!    for s = 1:r.nout
%!      assert (isa (out{s}, r.classes{s}) && isequal (size (out{s}), [0 0]),
%!              "%s: output %d", r.name, s);
%!    end
%!    calls = {
%!      "imu_log_info",    {r.name, r.count{:}}
%!      "imu_log_read",    {r.name, r.count{:}}
%!      "imu_log_read",    {r.name, r.count{:}, "Frames", [1 10]}
%!      "imu_log_summary", {r.name, r.count{:}}
%!      "imu_log_index",   {r.name, r.count{:}}
%!      "imu_log_plan",    {r.name, r.count{:}, "PartBytes", 2^20}
%!      "imu_log_reader",  {r.name, r.count{:}}
%!      "imu_log_guess",   {}
%!    };
%!    for c = 1:rows (calls)
%!      [message, id] = error_of (calls{c, 1}, 1, pipe, calls{c, 2}{:});
%!      expected = [calls{c, 1} ": cannot open " pipe ": not a regular file"];
%!      assert (strcmp (id, "imu_log_readers:cannot_open") && strcmp (message, expected),
%!              "%s for %s: %s '%s'", calls{c, 1}, r.name, id, message);
%!    end
%!  end
%!endfunction

%!test
%! readers = reader_table ();
%! folder = tempname ();
%! mkdir (folder);
%! unwind_protect
%!   pipe = fullfile (folder, "log.pipe");
%!   assert (mkfifo (pipe, 600), 0);
%!   check_refused (readers, pipe);
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!test
%! readers = reader_table ();
%! folder = tempname ();
%! mkdir (folder);
%! writer = [];
%! unwind_protect
%!   r = readers(1);
%!   source = write_log ([r.frame r.frame 1 2 3 4 5 r.frame]);
%!   pipe = fullfile (folder, "log.pipe");
%!   assert (mkfifo (pipe, 600), 0);
%!   % The writer opens the pipe (read and write, which never waits, so that it holds the pipe
%!   % before any call comes), writes the frames and keeps it open, as a live recorder between
%!   % frames does; timeout ends it should the test fail first.
%!   [status, pid] = system (sprintf (["timeout 60 sh -c 'exec <> \"%s\"; cat \"%s\" >&0; " ...
%!                                     "exec sleep 60' > /dev/null 2>&1 & echo $!"], pipe, source));
%!   assert (status, 0);
%!   writer = str2double (pid);
%!   check_refused (readers, pipe);
%!   delete (source);
%! unwind_protect_cleanup
%!   if (! isempty (writer))
%!     kill (writer, 15);
%!   end
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect
