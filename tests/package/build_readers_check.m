function build_readers_check (cmake_mex_dir)
  % build_readers_check (cmake_mex_dir)
  %
  % Builds the readers with build_readers.m into a temporary folder and checks that they answer
  % exactly as the CMake build's MEX files in CMAKE_MEX_DIR do: on the sample logs, on damaged,
  % cut and shifted copies of them read by every reader (marks included), on an empty and a
  % missing file, and on wrong arguments. Raises an error on the first difference.
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  addpath (fullfile (root, "matlab"), fullfile (root, "examples"),
           fullfile (root, "tests", "octave"));
  work = tempname ();
  mkdir (work);
  % A reader's warning is part of what it prints; where it was called from is not.
  backtrace = warning ("query", "backtrace");
  warning ("off", "backtrace");
  unwind_protect
    built = fullfile (work, "mex");
    build_readers (built);
    logs = comparison_logs (fullfile (work, "logs"));
    expected = answers_from (cmake_mex_dir, logs);
    got = answers_from (built, logs);
    for k = 1:numel (expected)
      assert (isequal (got{k}, expected{k}), "the two builds differ on %s", expected{k}{1});
    end
    marks = sum (cellfun (@(a) numel (a{2}), expected));
    assert (marks > 0, "no log made a reader print a mark");
    printf ("%d calls answered alike, %d marks\n", numel (expected), marks);
  unwind_protect_cleanup
    warning (backtrace.state, "backtrace");
    confirm_recursive_rmdir (false, "local");
    rmdir (work, "s");
  end_unwind_protect
end

function logs = comparison_logs (folder)
  samples = struct2cell (write_sample_logs (folder));
  logs = {};
  for s = 1:numel (samples)
    bytes = read_bytes (samples{s});
    damaged = bytes;
    damaged(3:101:end) = bitxor (damaged(3:101:end), 90);
    false_headers = bytes;
    false_headers(7:53:end) = 170;
    logs(end+1:end+5) = {samples{s}, write_log(damaged), write_log(false_headers), ...
                         write_log(bytes(1:end-17)), write_log([uint8(1:100) bytes])};
  end
  logs(end+1:end+2) = {write_log(uint8 ([])), fullfile(folder, "missing.bin")};
end

function answers = answers_from (folder, logs)
  % Every reader on every log, and each reader's argument errors, as {what, printed, outputs}
  % with each output as its class, size and bytes, so that NaN payloads compare too.
  calls = {"array_inertial_scan", 3, {uint8(4)}
           "array_inertial_scan", 3, {uint8(0)}
           "array_thermal_scan",  3, {uint8(8)}
           "single_float_scan",   3, {}
           "record14_scan",       1, {}};
  % The companions answer as structs, or as errors for a missing log.
  companions = {"imu_log_info", {"array_inertial_scan", 4}
                "imu_log_guess", {}
                "imu_log_read", {"single_float_scan", "MaxFrames", 7, "Start", 40, "Offsets", true}};
  addpath (folder);
  unwind_protect
    answers = {};
    for c = 1:rows (calls)
      [name, nout, extra] = calls{c, :};
      where = which (name);
      assert (strncmp (where, folder, numel (folder)), "%s comes from %s", name, where);
      for k = 1:numel (logs)
        [outputs, printed] = call_reader (name, nout, logs{k}, extra{:});
        answers{end+1} = {sprintf("%s on %s", name, logs{k}), printed, ...
                          cellfun(@as_bytes, outputs, "UniformOutput", false)};
      end
      answers{end+1} = {[name " with four outputs"], reader_error(name, 4, logs{1}, extra{:}), {}};
      answers{end+1} = {[name " with a numeric name"], reader_error(name, nout, 7, extra{:}), {}};
    end
    for c = 1:rows (companions)
      [name, extra] = companions{c, :};
      where = which (name);
      assert (strncmp (where, folder, numel (folder)), "%s comes from %s", name, where);
      for k = 1:numel (logs)
        [message, id] = error_of (name, 1, logs{k}, extra{:});
        if (isempty (id))
          answers{end+1} = {sprintf("%s on %s", name, logs{k}), "", ...
                            fields_as_bytes(feval (name, logs{k}, extra{:}))};
        else
          answers{end+1} = {sprintf("%s on %s", name, logs{k}), [id " " message], {}};
        end
      end
    end
  unwind_protect_cleanup
    rmpath (folder);
    clear (calls{:, 1}, companions{:, 1});
  end_unwind_protect
end

function b = fields_as_bytes (s)
  % A struct (array) as its field names and each field of each element as its bytes.
  b = {fieldnames(s), cellfun(@as_bytes, struct2cell (s(:)), "UniformOutput", false)};
end

function b = as_bytes (value)
  if (isstruct (value))
    b = fields_as_bytes (value);  % a part's next_clock
  else
    b = {class(value), size(value), typecast(value(:), "uint8")};
  end
end

function bytes = read_bytes (path)
  fid = fopen (path, "rb");
  bytes = fread (fid, Inf, "*uint8")';
  fclose (fid);
end
