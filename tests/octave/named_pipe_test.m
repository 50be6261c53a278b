% A named pipe fed with valid frames, and damage, by a writer in the background: its size query
% says 0, so the readers have room for no frame and read nothing from it. They return the usual
% empty outputs (those of an empty file) and print no mark.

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
%!     % never come, so that no process is left behind. The pipe is opened under timeout, as the
%!     % wait is in that opening.
%!     system (sprintf ("timeout 60 sh -c 'exec cat \"%s\" > \"%s\"' &", source, pipe));
%!     [out, printed] = call_reader (r.name, r.nout, pipe, r.count{:});
%!     assert (strcmp (printed, ""), "%s: printed '%s'", r.name, printed);
%!     none = write_log ([]);
%!     empty = call_reader (r.name, r.nout, none, r.count{:});
%!     delete (none);
%!     for s = 1:r.nout
%!       assert (isa (out{s}, r.classes{s}) && rows (out{s}) > 0 && columns (out{s}) == 0,
%!               "%s: output %d", r.name, s);
%!       assert (isequal (size (out{s}), size (empty{s})), "%s: output %d", r.name, s);
%!     end
%!     delete (pipe);
%!     delete (source);
%!   end
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect
