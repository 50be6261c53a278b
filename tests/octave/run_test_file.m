function run_test_file (name)
  % Runs the %!test blocks of one test file, prints the count line, and exits non-zero on any
  % failure, so that CTest sees the result.
  [passed, total] = test (name, "quiet", stdout);
  printf ("%d passed, %d failed\n", passed, total - passed);
  if (total == 0 || passed != total)
    exit (1);
  end
end
