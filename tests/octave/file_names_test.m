% Names that name no file, for each reader: 0 x 0 outputs of the slots' classes and nothing
% printed, exactly as for a missing file. A name that names an existing log, however long or
% foreign its characters, reaches the open whole.

%!shared readers, real_log
%! readers = reader_table ();
%! real_log = write_log (readers(1).frame);

%!test
%! long_name = fullfile (tempdir (), repmat ("a", 1, 10000));
%! long_path = [repmat("/.", 1, 5000) real_log];  % 10,000 characters more than the log's path
%! names = {
%!   "a folder",                       tempdir()
%!   "the root folder",                "/"
%!   "an empty name",                  ""
%!   "an empty 0 x 1 name",            char(zeros(0, 1))
%!   "a NUL after a real log's name",  [real_log char(0)]
%!   "a NUL inside a real log's name", [real_log(1:end-1) char(0) real_log(end)]
%!   "a NUL alone",                    char(0)
%!   "a name of 10,000 characters",    long_name
%!   "a path of 10,000 more characters to a real log", long_path
%!   "a missing file",                 [tempname() ".bin"]
%! };
%! for r = readers
%!   for j = 1:rows (names)
%!     [out, printed] = call_reader (r.name, r.nout, names{j, 2}, r.count{:});
%!     for s = 1:r.nout
%!       assert (isa (out{s}, r.classes{s}) && isequal (size (out{s}), [0 0]),
%!               "%s, %s: output %d", r.name, names{j, 1}, s);
%!     end
%!     assert (printed, "");
%!   end
%! end

%!test
%! % Non-ASCII names of existing logs, one per reader, each holding that reader's one frame.
%! folder = tempname ();
%! mkdir (folder);
%! unwind_protect
%!   for r = readers
%!     path = fullfile (folder, ["журнал_测量_ü_" r.name ".bin"]);
%!     fid = fopen (path, "wb");
%!     fwrite (fid, r.frame);
%!     fclose (fid);
%!     [out, printed] = call_reader (r.name, r.nout, path, r.count{:});
%!     assert (columns (out{1}) == 1, r.name);
%!     assert (printed, "");
%!     delete (path);
%!   end
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect
