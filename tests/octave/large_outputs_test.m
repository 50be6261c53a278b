% Outputs large enough to be backed by huge pages (several MiB each) hold exactly the frames'
% fields: a clean log of random frames for each reader, decoded here with reshape and swapbytes.

%!function frames = random_frames (count, frame_length)
%!  % COUNT valid frames of random bytes, one per column.
%!  frames = uint8 (randi ([0 255], frame_length, count));
%!  frames(1, :) = 170;
%!  s = mod (sum (double (frames(1:end-2, :)), 1), 65536);
%!  frames(end-1, :) = floor (s / 256);
%!  frames(end, :) = mod (s, 256);
%!endfunction

%!function values = fields (frames, first, last, cls)
%!  % Rows FIRST to LAST of every frame as big-endian values of class CLS, one column per frame.
%!  bytes = frames(first:last, :);
%!  values = reshape (swapbytes (typecast (bytes(:), cls)), [], columns (frames));
%!endfunction

%!test
%! rand ("seed", 7);
%! count = 120000;
%! cases = {"array_inertial_scan", 4, 58; "array_thermal_scan", 40, 90; ...
%!          "single_float_scan", [], 34; "record14_scan", [], 62};
%! for c = 1:rows (cases)
%!   [reader, n, L] = cases{c, :};
%!   frames = random_frames (count, L);
%!   path = write_log (frames(:));
%!   unwind_protect
%!     if (isempty (n))
%!       args = {};
%!     else
%!       args = {uint8(n)};
%!     end
%!     nout = 3 - 2 * strcmp (reader, "record14_scan");
%!     [out, printed] = call_reader (reader, nout, path, args{:});
%!     assert (printed, "");
%!     switch (reader)
%!       case "record14_scan"
%!         assert (isequal (out{1}, fields (frames, 5, 60, "int32")));
%!       case "single_float_scan"
%!         assert (isequal (typecast (out{1}(:), "uint32"), typecast (fields (frames, 9, 32, "single")(:), "uint32")));
%!       otherwise
%!         assert (isequal (out{1}, fields (frames, 9, L - 2, "int16")));
%!     end
%!     if (nout == 3)
%!       assert (isequal (out{2}, fields (frames, 5, 8, "uint32")));
%!       raw = frames(5:L-2, :);
%!       assert (isequal (out{3}(:), raw(:)));
%!     end
%!   unwind_protect_cleanup
%!     delete (path);
%!   end_unwind_protect
%! end
