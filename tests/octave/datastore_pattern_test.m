% The parfor pattern of imu_log_datastore's help and of docs/matlab.md, run word for word (Octave
% runs parfor as a for loop) on two damaged logs named as there: it counts every frame of both
% logs once, with one part per partition, and so with many parts too.

%!shared root, help_code, docs_code
%! % This file's folder is tests/octave/, two below the repository's.
%! root = fileparts (fileparts (fileparts (file_in_loadpath ("run_test_file.m"))));
%! % The help's example: its first line of code and the lines after it indented as code (the
%! % help's text stands two columns further left).
%! help_lines = strsplit (get_help_text ("imu_log_datastore"), "\n");
%! first = find (! cellfun (@isempty, strfind (help_lines, "ds = imu_log_datastore ({'a.bin'")), 1);
%! code_indent = regexp (help_lines{first}, '^ *', "match", "once");
%! indented = strncmp (help_lines(first:end), code_indent, numel (code_indent));
%! last = first + find (! indented, 1) - 2;
%! help_code = strjoin (help_lines(first:last), "\n");
%! % The first MATLAB block of the docs that holds a parfor loop.
%! blocks = regexp (fileread (fullfile (root, "docs", "matlab.md")), '```matlab\n(.*?)```', "tokens");
%! blocks = cellfun (@(b) b{1}, blocks, "UniformOutput", false);
%! docs_code = blocks{find (! cellfun (@isempty, strfind (blocks, "parfor k = 1:numpartitions")), 1)};

%!function [frames, parts, expected] = run_pattern (code)
%!  % Runs CODE in a fresh folder holding a.bin and b.bin (logs of 4 IMUs, damaged), and returns
%!  % its frames, the datastore's number of parts and the frames of the two whole reads.
%!  folder = tempname ();
%!  mkdir (folder);
%!  back = cd (folder);
%!  unwind_protect
%!    logs = {big_log(58, 3 * 2^20, 11), stamped_log(58, 4000, 12)};
%!    names = {"a.bin", "b.bin"};
%!    expected = 0;
%!    for i = 1:2
%!      fid = fopen (names{i}, "wb");
%!      fwrite (fid, logs{i}, "uint8");
%!      fclose (fid);
%!      expected += imu_log_info (names{i}, "array_inertial_scan", 4).frames;
%!    end
%!    eval (code);
%!    parts = numel (ds.Parts);
%!  unwind_protect_cleanup
%!    cd (back);
%!    confirm_recursive_rmdir (false, "local");
%!    rmdir (folder, "s");
%!  end_unwind_protect
%!endfunction

%!test
%! % As written: one part a log at 2^28 bytes a part.
%! for code = {help_code, docs_code}
%!   assert (! isempty (strfind (code{1}, "parfor k = 1:numpartitions")), code{1});
%!   [frames, parts, expected] = run_pattern (code{1});
%!   assert ([numel(frames), parts], [2, 2]);
%!   assert (sum (frames), expected);
%!   assert (expected > 50000);
%! end

%!test
%! % The same code with parts of 256 KiB: many partitions, each frame still counted once.
%! for code = {help_code, docs_code}
%!   [frames, parts, expected] = run_pattern (strrep (code{1}, "2^28", "2^18"));
%!   assert (parts > 8);
%!   assert (numel (frames), parts);
%!   assert (all (frames > 0));
%!   assert (sum (frames), expected);
%! end

%!test
%! % Octave's numpartitions takes a pool, as MATLAB's does, and answers the number of parts.
%! [~, parts] = run_pattern ([strrep(help_code, "2^28", "2^18") ...
%!                            "\nassert (numpartitions (ds, struct ('NumWorkers', 2)), numel (ds.Parts));"]);
%! assert (parts > 8);
