% A named pipe fed with valid frames by a writer in the background: its size query says 0, so
% the readers have room for no frame. They read the pipe to its end, keep none of its frames
% (no byte is written past the outputs), still print the marks of what they reject, and return.

%!test
%! readers = reader_table ();
%! folder = tempname ();
%! mkdir (folder);
%! unwind_protect
%!   for r = readers
%!     source = write_log ([r.frame r.frame 1 2 3 4 5 r.frame]);
%!     pipe = fullfile (folder, [r.name ".pipe"]);
%!     assert (mkfifo (pipe, 600), 0);
%!     % The writer waits for the reader to open the pipe; timeout ends it should the reader
%!     % never come, so that no process is left behind.
%!     system (sprintf ("timeout 60 cat '%s' > '%s' &", source, pipe));
%!     [out, printed] = call_reader (r.name, r.nout, pipe, r.count{:});
%!     assert (printed, "*");
%!     for s = 1:r.nout
%!       assert (isa (out{s}, r.classes{s}) && rows (out{s}) > 0 && columns (out{s}) == 0,
%!               "%s: output %d", r.name, s);
%!     end
%!     delete (pipe);
%!     delete (source);
%!   end
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect
