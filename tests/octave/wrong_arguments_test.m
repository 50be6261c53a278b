% Every kind of wrong argument, for each reader: in the file-name place it gets the file-name
% message, in the IMU-count place the count message, and nothing is opened or printed.

%!function [message, printed] = evalc_error (reader, nout, varargin)
%!  printed = evalc ("message = reader_error (reader, nout, varargin{:});");
%!endfunction

%!shared readers, log_path, kinds
%! readers = reader_table ();
%! log_path = write_log (readers(1).frame);
%! % Each row: label, value. None of them is a character array or a uint8 scalar.
%! kinds = {
%!   "struct",            struct("a", 1)
%!   "struct array",      struct("a", {1, 2})
%!   "cell",              {"log.bin"}
%!   "empty cell",        {}
%!   "logical",           true
%!   "logical row",       [true false]
%!   "complex",           complex(1, 2)
%!   "sparse",            sparse(1)
%!   "sparse logical",    sparse(true)
%!   "function handle",   @sin
%!   "double",            1
%!   "single",            single(1)
%!   "int8",              int8(1)
%!   "int16",             int16(1)
%!   "uint16",            uint16(1)
%!   "int32",             int32(1)
%!   "uint32",            uint32(1)
%!   "int64",             int64(1)
%!   "uint64",            uint64(1)
%!   "empty double",      []
%!   "empty uint8",       uint8([])
%!   "uint8 row",         uint8([1 2])
%!   "uint8 column",      uint8([1; 2])
%!   "uint8 matrix",      uint8([1 2; 3 4])
%!   "uint8 0 x 1",       zeros(0, 1, "uint8")
%! };

%!test
%! % In the file-name place; for the array readers with a good count after it.
%! for r = readers
%!   for k = 1:rows (kinds)
%!     [got, printed] = evalc_error (r.name, r.nout, kinds{k, 2}, r.count{:});
%!     assert (strcmp (got, r.name_message), "%s, name as %s: got '%s'", r.name, kinds{k, 1}, got);
%!     assert (printed, "");
%!   end
%! end

%!test
%! % In the count place of the array readers, after a good name; and a char count.
%! count_kinds = [kinds; {"char", "1"; "empty char", ""}];
%! for r = readers(! cellfun (@isempty, {readers.count}))
%!   for k = 1:rows (count_kinds)
%!     [got, printed] = evalc_error (r.name, r.nout, log_path, count_kinds{k, 2});
%!     assert (strcmp (got, r.count_message), "%s, count as %s: got '%s'", r.name, count_kinds{k, 1}, got);
%!     assert (printed, "");
%!   end
%! end

%!test
%! % The first failing check wins: a wrong name before a wrong count, a wrong output count
%! % before both.
%! for r = readers
%!   extra = {};
%!   if (! isempty (r.count))
%!     extra = {struct()};
%!   end
%!   assert (reader_error (r.name, r.nout, @sin, extra{:}), r.name_message);
%!   assert (isempty (strfind (reader_error (r.name, r.nout + 1, @sin, extra{:}), "file name")));
%! end
