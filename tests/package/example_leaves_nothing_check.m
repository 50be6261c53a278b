function example_leaves_nothing_check (mex_dir)
  % example_leaves_nothing_check (mex_dir)
  %
  % Runs examples/plot_inertial_example.m with its default folder for the sample logs, with the
  % temporary folder pointed at an empty folder of its own, and checks that the folder is empty
  % again afterwards. Raises an error when it is not.
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  addpath (mex_dir, fullfile (root, "examples"));
  work = tempname ();
  scratch = fullfile (work, "tmp");
  mkdir (work);
  mkdir (scratch);
  old_tmpdir = getenv ("TMPDIR");
  unwind_protect
    setenv ("TMPDIR", scratch);
    assert (strcmp (fileparts (tempname ()), scratch), "tempname ignores TMPDIR");
    plot_inertial_example (fullfile (work, "inertial.png"));
    assert (exist (fullfile (work, "inertial.png"), "file") == 2, "the example wrote no PNG");
    left = dir (scratch);
    left = setdiff ({left.name}, {".", ".."});
    assert (isempty (left), "the example left behind: %s", strjoin (left, ", "));
  unwind_protect_cleanup
    if (isempty (old_tmpdir))
      unsetenv ("TMPDIR");
    else
      setenv ("TMPDIR", old_tmpdir);
    end
    confirm_recursive_rmdir (false, "local");
    rmdir (work, "s");
  end_unwind_protect
end
