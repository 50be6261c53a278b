function build_readers (out_dir)
%BUILD_READERS  Build the four log readers with this host's own mex command.
%
%   build_readers            builds into mex_build/ beside this file
%   build_readers (OUT_DIR)  builds into the folder OUT_DIR (created if needed)
%
%   Works the same from MATLAB and from GNU Octave, without CMake: each
%   host's mex command compiles the shared core once, links the four MEX
%   files array_inertial_scan, array_thermal_scan, single_float_scan and
%   record14_scan, and copies each reader's help file next to its MEX file.
%   Add OUT_DIR to the path to call them:
%
%     build_readers ('mex_build');
%     addpath (fullfile (pwd, 'mex_build'));
%     help array_inertial_scan
%
%   MATLAB needs a supported C++17 compiler set up with "mex -setup C++".

root = fileparts (mfilename ('fullpath'));
if nargin < 1
  out_dir = fullfile (root, 'mex_build');
end
if ~exist (out_dir, 'dir')
  mkdir (out_dir);
end
out_dir = absolute_folder (out_dir);

core = {'framescan/frame_scanner.cpp', 'framescan/log_file.cpp', 'framescan/file_name.cpp', ...
        'mexhost/byte_order.cpp', 'mexhost/frame_layout.cpp', 'mexhost/call_contract.cpp', ...
        'mexhost/gateway.cpp'};
readers = {'array_inertial_scan', 'inertial_frame.cpp'
           'array_thermal_scan',  'thermal_frame.cpp'
           'single_float_scan',   'float_frame.cpp'
           'record14_scan',       'record14_frame.cpp'};

% Objects go to a scratch folder of their own, so that nothing lands in the caller's folder.
scratch = tempname ();
mkdir (scratch);
back = pwd ();
cd (scratch);
cleanup = onCleanup (@() leave_scratch (back, scratch));

flags = compile_flags (root);
core_sources = source_paths (root, core);
mex (flags{:}, '-c', core_sources{:});
objects = dir (fullfile (scratch, ['*' object_extension()]));
objects = fullfile (scratch, {objects.name});
for r = 1:size (readers, 1)
  name = readers{r, 1};
  sources = source_paths (root, {[name '/' name '.cpp'], [name '/' readers{r, 2}]});
  output = output_flags (out_dir, name);
  mex (flags{:}, output{:}, sources{:}, objects{:});
  copyfile (fullfile (root, name, [name '.m']), out_dir);
  fprintf ('built %s\n', fullfile (out_dir, [name '.' mexext]));
end
end

function flags = compile_flags (root)
% The core includes its headers by their folder ('framescan/...'), and logs of 2 GiB and more
% need 64-bit file offsets on hosts whose default is 32-bit.
flags = {['-I' root], '-D_FILE_OFFSET_BITS=64'};
if is_octave ()
  flags{end+1} = '-std=c++17';
else
  if ispc ()
    standard = 'COMPFLAGS=$COMPFLAGS /std:c++17';
  else
    standard = 'CXXFLAGS=$CXXFLAGS -std=c++17';
  end
  flags = [{'-R2018a', standard}, flags];
end
end

function flags = output_flags (out_dir, name)
if is_octave ()
  flags = {'-o', fullfile(out_dir, [name '.' mexext])};
else
  flags = {'-outdir', out_dir, '-output', name};
end
end

function paths = source_paths (root, files)
paths = cellfun (@(f) fullfile (root, f), files, 'UniformOutput', false);
end

function ext = object_extension ()
if ispc () && ~is_octave ()
  ext = '.obj';
else
  ext = '.o';
end
end

function folder = absolute_folder (folder)
here = pwd ();
cd (folder);
folder = pwd ();
cd (here);
end

function leave_scratch (back, scratch)
cd (back);
if is_octave ()
  confirm_recursive_rmdir (false, 'local');
end
rmdir (scratch, 's');
end

function yes = is_octave ()
yes = exist ('OCTAVE_VERSION', 'builtin') ~= 0;
end
