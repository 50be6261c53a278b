function example_plot_check (mex_dir)
  % example_plot_check (mex_dir)
  %
  % Runs examples/plot_inertial_example.m with the readers in MEX_DIR and checks that it wrote a
  % real PNG file of a sensible size: the PNG signature, an image header of at least 300 x 200
  % pixels, and a file neither near empty nor huge. Raises an error when it did not.
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  addpath (mex_dir, fullfile (root, "examples"));
  work = tempname ();
  mkdir (work);
  unwind_protect
    png = fullfile (work, "inertial.png");
    plot_inertial_example (png, fullfile (work, "logs"));
    fid = fopen (png, "rb");
    assert (fid >= 0, "the example wrote no %s", png);
    bytes = fread (fid, Inf, "*uint8")';
    fclose (fid);
    assert (numel (bytes) > 5000 && numel (bytes) < 2e6, "%d bytes", numel (bytes));
    assert (bytes(1:8), uint8 ([137 80 78 71 13 10 26 10]));   % the PNG signature
    assert (char (bytes(13:16)), "IHDR");
    width = double (bytes(17:20)) * 256 .^ (3:-1:0)';
    height = double (bytes(21:24)) * 256 .^ (3:-1:0)';
    assert (width >= 300 && height >= 200, "%d x %d pixels", width, height);
    printf ("%s: %d x %d pixels, %d bytes\n", png, width, height, numel (bytes));
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, "local");
    rmdir (work, "s");
  end_unwind_protect
end
