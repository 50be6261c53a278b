% matlab/Contents.m, the folder's table of contents: every function and class of matlab/ listed
% once, with the first line of its own help (its H1 line) as it stands; the version VERSION
% holds; and the copy beside the MEX files, which `help Contents` shows.

%!shared root, contents
%! % This file's folder is tests/octave/, two below the repository's.
%! root = fileparts (fileparts (fileparts (file_in_loadpath ("run_test_file.m"))));
%! contents = fileread (fullfile (root, "matlab", "Contents.m"));

%!function [name, text] = h1_line (file)
%!  % The first comment line of a function or class file, "%NAME  text": NAME and text.
%!  line = regexp (fileread (file), '(?m)^%[^\r\n]*', "match", "once");
%!  parts = regexp (line, '^%(\S+)\s+(.*\S)\s*$', "tokens", "once");
%!  assert (numel (parts) == 2, "%s: no H1 line", file);
%!  [name, text] = parts{:};
%!endfunction

%!function names = listed_names (contents)
%!  % The names of the "%   name - text" lines.
%!  found = regexp (contents, '(?m)^%\s+(\w+)\s+-\s', "tokens");
%!  names = cellfun (@(t) t{1}, found, "UniformOutput", false);
%!endfunction

%!test
%! % Every file of matlab/ is listed once, with its H1 line word for word, and nothing else is.
%! files = dir (fullfile (root, "matlab", "*.m"));
%! names = setdiff (regexprep ({files.name}, '\.m$', ""), {"Contents"});
%! assert (numel (names) >= 16, "only %d functions found in matlab/", numel (names));
%! for i = 1:numel (names)
%!   [upper_name, text] = h1_line (fullfile (root, "matlab", [names{i} ".m"]));
%!   assert (upper_name, upper (names{i}));
%!   found = regexp (contents, ['(?m)^%\s+' names{i} '\s+-\s+([^\r\n]*?)\s*$'], "tokens");
%!   assert (numel (found) == 1, "Contents.m lists %s %d times", names{i}, numel (found));
%!   assert (strcmp (found{1}{1}, text), "Contents.m lists %s as '%s'", names{i}, found{1}{1});
%! end
%! assert (sort (listed_names (contents)), sort (names));

%!test
%! % The toolbox name, then "Version <VERSION> dd-Mmm-yyyy", as MATLAB's ver reads them.
%! lines = strsplit (contents, "\n");
%! assert (lines{1}, "% IMU log readers");
%! version = strtrim (fileread (fullfile (root, "VERSION")));
%! parts = regexp (lines{2}, '^% Version (\S+) (\d\d-[A-Z][a-z][a-z]-\d{4})$', "tokens", "once");
%! assert (numel (parts) == 2, "second line: '%s'", lines{2});
%! assert (parts{1}, version);
%! assert (datestr (datenum (parts{2}, "dd-mmm-yyyy"), "dd-mmm-yyyy"), parts{2});

%!test
%! % The build places Contents.m beside the MEX files, as it stands; help Contents shows it.
%! beside = file_in_loadpath ("Contents.m");
%! assert (! isempty (beside), "no Contents.m on the path");
%! mex_folder = fileparts (which ("array_inertial_scan"));
%! assert (fileparts (beside), mex_folder);
%! assert (fileread (beside), contents);
%! shown = regexprep (evalc ("help Contents"), '\s+', " ");
%! version = strtrim (fileread (fullfile (root, "VERSION")));
%! assert (! isempty (strfind (shown, ["Version " version])), "help Contents shows:\n%s", shown);
%! for name = listed_names (contents)
%!   [~, text] = h1_line (fullfile (root, "matlab", [name{1} ".m"]));
%!   assert (! isempty (strfind (shown, [name{1} " - " text])), "help Contents lacks %s", name{1});
%! end
