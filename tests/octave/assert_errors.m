function assert_errors (reader, cases)
  % Each row of CASES is {label, output count, {arguments}, expected message}: READER called so
  % must raise exactly that message ("" for none).
  for i = 1:rows (cases)
    got = reader_error (reader, cases{i, 2}, cases{i, 3}{:});
    assert (strcmp (got, cases{i, 4}), "case '%s': got '%s'", cases{i, 1}, got);
  end
end
