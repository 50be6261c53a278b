function build_readers (out_dir)
%BUILD_READERS  Build the four log readers and their companions with this host's own mex command.
%
%   build_readers            builds into mex_build/ in the repository's folder
%   build_readers (OUT_DIR)  builds into the folder OUT_DIR (created if needed)
%
%   Works the same from MATLAB and from GNU Octave, without CMake: each
%   host's mex command compiles the shared core once, links the four MEX
%   files array_inertial_scan, array_thermal_scan, single_float_scan and
%   record14_scan and the companions imu_log_info, imu_log_guess,
%   imu_log_read, imu_log_index and imu_log_summary, copies each one's help file next to its MEX file, and copies
%   the m-code companions imu_log_reader and unwrap_time_stamps beside them.
%   It lives in matlab/ beside the readers' sources; add OUT_DIR to the path
%   to call them (from the repository's folder):
%
%     addpath ('matlab');
%     build_readers ();
%     addpath (fullfile (pwd, 'mex_build'));
%     help array_inertial_scan
%
%   MATLAB needs a supported C++17 compiler set up with "mex -setup C++".

% This file's folder is matlab/; the sources are named from the repository's folder above it.
here = fileparts (mfilename ('fullpath'));
root = fileparts (here);
if nargin < 1
  out_dir = fullfile (root, 'mex_build');
end
if ~exist (out_dir, 'dir')
  mkdir (out_dir);
end
out_dir = absolute_folder (out_dir);

% The shared core, from the one list of sources every build reads, and the MEX binding (its
% Octave arrays, which speak Octave's own interface, for Octave alone).
binding = dir (fullfile (here, 'binding', '*.cpp'));
binding = {binding.name};
if ~is_octave ()
  binding = setdiff (binding, {'octave_arrays.cpp'});
end
binding = strcat ('matlab/binding/', binding);
core = [core_source_list(root), binding];
readers = {'array_inertial_scan', 'array_thermal_scan', 'single_float_scan', 'record14_scan', ...
           'imu_log_info', 'imu_log_guess', 'imu_log_read', 'imu_log_index', ...
           'imu_log_summary', 'imu_log_threads', 'imu_log_plan', 'imu_log_envelope'};
m_code = {'imu_log_reader', 'unwrap_time_stamps', 'imu_log_plot', 'imu_log_datastore', 'imu_log_part_store', ...
          'imu_log_matlab_datastore'};

% Objects go to a scratch folder of their own, so that nothing lands in the caller's folder.
scratch = tempname ();
mkdir (scratch);
back = pwd ();
cd (scratch);
cleanup = onCleanup (@() leave_scratch (back, scratch));

flags = compile_flags (root);
linking = link_flags (here);
core_sources = source_paths (root, core);
mex (flags{:}, '-c', core_sources{:});
objects = dir (fullfile (scratch, ['*' object_extension()]));
objects = fullfile (scratch, {objects.name});
for r = 1:numel (readers)
  name = readers{r};
  sources = source_paths (root, {['matlab/' name '.cpp']});
  output = output_flags (out_dir, name);
  mex (flags{:}, linking{:}, output{:}, sources{:}, objects{:});
  copyfile (fullfile (here, [name '.m']), out_dir);
  fprintf ('built %s\n', fullfile (out_dir, [name '.' mexext]));
end
for m = 1:numel (m_code)
  copyfile (fullfile (here, [m_code{m} '.m']), out_dir);
end
end

function flags = compile_flags (root)
% The core's public headers are named from core/include ('imu_log/...'), the binding's from the
% root ('matlab/binding/...'), and logs of 2 GiB and more
% need 64-bit file offsets on hosts whose default is 32-bit. In Octave everything is compiled
% with hidden visibility, as the CMake build does, so that each MEX file exports mexFunction
% alone; MATLAB's mex limits the exports with its own list.
flags = {['-I' root], ['-I' fullfile(root, 'core', 'include')], '-D_FILE_OFFSET_BITS=64'};
if is_octave ()
  flags = [flags, {'-std=c++17', '-fvisibility=hidden', '-fvisibility-inlines-hidden'}];
else
  if ispc ()
    standard = 'COMPFLAGS=$COMPFLAGS /std:c++17';
  else
    standard = 'CXXFLAGS=$CXXFLAGS -std=c++17';
  end
  flags = [{'-R2018a', standard}, flags];
end
end

function flags = link_flags (here)
% On Linux a version script keeps what the standard library instantiates local too.
flags = {};
if is_octave () && isunix () && ~ismac ()
  flags = {['-Wl,--version-script=' fullfile(here, 'binding', 'mex_exports.map')]};
end
end

function flags = output_flags (out_dir, name)
if is_octave ()
  flags = {'-o', fullfile(out_dir, [name '.' mexext])};
else
  flags = {'-outdir', out_dir, '-output', name};
end
end

function files = core_source_list (root)
% The lines of core_sources.txt that name a file (comments start with #).
text = fileread (fullfile (root, 'core_sources.txt'));
lines = strtrim (strsplit (text, {char(10), char(13)}));
files = lines(~cellfun ('isempty', lines) & ~strncmp (lines, '#', 1));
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
