% Streams whose size query says 0 bytes: /dev/zero and /dev/urandom, which never end, and a named
% pipe whose writer has written frames and keeps the pipe open. A log's size, measured before
% the scan, fixes how many frames the call can return, so these have room for none: every
% reader returns at once with its usual empty outputs (those of an empty file) and prints no
% mark. A reader that read such a stream to its end would never return; the time limit CTest
% puts on this file makes that a failure (and a limit on memory keeps the marks it would gather
% from filling the machine meanwhile).

%!function check_reads_nothing (r, path, empty)
%!  [out, printed] = call_reader (r.name, r.nout, path, r.count{:});
%!  assert (strcmp (printed, ""), "%s on %s: printed '%s'", r.name, path, printed);
%!  for s = 1:r.nout
%!    assert (strcmp (class (out{s}), class (empty{s})) && isequal (size (out{s}), size (empty{s})),
%!            "%s on %s: output %d", r.name, path, s);
%!  end
%!endfunction

%!test
%! readers = reader_table ();
%! for r = readers
%!   none = write_log ([]);
%!   empty = call_reader (r.name, r.nout, none, r.count{:});
%!   delete (none);
%!   for device = {"/dev/zero", "/dev/urandom"}
%!     check_reads_nothing (r, device{1}, empty);
%!   end
%! end

%!test
%! readers = reader_table ();
%! folder = tempname ();
%! mkdir (folder);
%! writers = [];
%! unwind_protect
%!   for r = readers
%!     none = write_log ([]);
%!     empty = call_reader (r.name, r.nout, none, r.count{:});
%!     delete (none);
%!     source = write_log (repmat (r.frame, 1, 3));
%!     pipe = fullfile (folder, [r.name ".pipe"]);
%!     assert (mkfifo (pipe, 600), 0);
%!     % The writer writes the frames, then keeps the pipe open without writing more, as a live
%!     % recorder between frames does. It opens the pipe under timeout, which ends it should the
%!     % reader never come, and away from the output that system collects, which would otherwise
%!     % wait for the writer.
%!     writer = sprintf ("exec > \"%s\"; cat \"%s\"; exec sleep 60", pipe, source);
%!     [status, pid] = system (["timeout 60 sh -c '" writer "' > /dev/null 2>&1 & echo $!"]);
%!     assert (status, 0);
%!     writers(end+1) = str2double (pid);
%!     check_reads_nothing (r, pipe, empty);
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
