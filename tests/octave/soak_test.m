% A long session: 10,000 calls that mix a small log, a damaged log, a missing file, an empty
% file and argument errors over the four readers. Whatever a call meets, it gives back all it
% took: afterwards the process holds no more open files than before, and its resident memory
% has not grown beyond noise. (A scan buffer or a stream kept by each call would add several
% megabytes, or one descriptor, per call.)

%!function calls (readers, logs, n)
%!  for i = 1:n
%!    r = readers(mod (i, numel (readers)) + 1);
%!    kind = mod (floor (i / numel (readers)), 5) + 1;
%!    try
%!      out = cell (1, r.nout);
%!      if (kind == 5)
%!        [out{:}] = feval (r.name, 42, r.count{:});  % an argument error
%!      else
%!        [out{:}] = feval (r.name, logs{kind, r.index}, r.count{:});
%!      end
%!    catch err
%!      assert (kind == 5, err.message);
%!    end
%!  end
%!endfunction

%!test
%! readers = reader_table ();
%! logs = cell (4, numel (readers));
%! for j = 1:numel (readers)
%!   readers(j).index = j;
%!   f = readers(j).frame;
%!   damaged = f;
%!   damaged(end) = bitxor (damaged(end), 1);
%!   logs(:, j) = {write_log([f f f]); write_log([f 1 2 damaged 170 f 3]);
%!                 [tempname() ".bin"]; write_log([])};
%! end
%! unwind_protect
%!   evalc ("calls (readers, logs, 1000);");  % warm-up: the host's own caches settle
%!   files = open_files ();
%!   memory = process_kib ("VmRSS");
%!   evalc ("calls (readers, logs, 10000);");
%!   assert (open_files (), files);
%!   % AddressSanitizer holds freed memory back on purpose, to catch late uses of it; there
%!   % only the descriptors are counted.
%!   if (isempty (strfind (getenv ("LD_PRELOAD"), "asan")))
%!     grown = process_kib ("VmRSS") - memory;
%!     assert (grown < 32 * 1024, "resident memory grew by %d KiB", grown);
%!   end
%! unwind_protect_cleanup
%!   for path = logs([1 2 4], :)(:)'
%!     delete (path{1});
%!   end
%! end_unwind_protect
