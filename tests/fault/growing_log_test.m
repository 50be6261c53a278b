% A log that grows while it is read, as one a recorder is still writing does (run with the
% read_fault library preloaded, whose STAT_SIZE_FILE and STAT_SIZE_BYTES make every status query
% of one file report a smaller size, while its reads still go on to its real end). The size
% measured before the scan fixes the call's frame capacity, floor (size / frame length): the
% reader returns exactly the first frames up to that capacity, and what lies beyond them, damage
% and valid frames alike, is neither returned nor marked.

%!test
%! assert (! isempty (strfind (getenv ("LD_PRELOAD"), "read_fault")),
%!         "run this file with the read_fault library preloaded");
%! K0 = 5;
%! readers = reader_table ();
%! problems = {};
%! unwind_protect
%!   for r = readers
%!     L = numel (r.frame);
%!     frame = @(k) make_frame (mod ((1:L-3) + 7 * k, 256), L);
%!     first = cell2mat (arrayfun (frame, 1:K0, "UniformOutput", false));
%!     % Candidates that fail their checksum, so that each gives a mark when it is read, then
%!     % valid frames that would be returned.
%!     appended = [170 1 2 3 170 4 5 170 cell2mat(arrayfun (frame, K0+1:K0+3, "UniformOutput", false))];
%!     path = write_log ([first appended]);
%!     prefix = write_log (first);
%!     expected = call_reader (r.name, r.nout, prefix, r.count{:});
%!     % The size on a frame boundary, just past one, and one byte short of the next.
%!     for extra = [0, floor(L / 2), L - 1]
%!       setenv ("STAT_SIZE_FILE", path);
%!       setenv ("STAT_SIZE_BYTES", num2str (K0 * L + extra));
%!       [out, printed] = call_reader (r.name, r.nout, path, r.count{:});
%!       unsetenv ("STAT_SIZE_FILE");
%!       where = sprintf ("%s, size reported as %d frames and %d bytes", r.name, K0, extra);
%!       if (columns (out{1}) != K0 || ! isequal (out, expected))
%!         problems{end+1} = sprintf ("%s: %d frames returned, or not the first %d",
%!                                    where, columns (out{1}), K0);
%!       end
%!       if (! strcmp (printed, ""))
%!         problems{end+1} = sprintf ("%s: printed '%s'", where, printed);
%!       end
%!     end
%!     % Measured as it is, the same log gives all its frames, and marks its damage.
%!     [out, printed] = call_reader (r.name, r.nout, path, r.count{:});
%!     assert (columns (out{1}) == K0 + 3 && strcmp (printed, "***"), r.name);
%!     delete (path);
%!     delete (prefix);
%!   end
%! unwind_protect_cleanup
%!   unsetenv ("STAT_SIZE_FILE");
%!   unsetenv ("STAT_SIZE_BYTES");
%! end_unwind_protect
%! assert (isempty (problems), "\n  %s", strjoin (problems, "\n  "));
