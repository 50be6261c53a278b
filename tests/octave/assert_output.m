function assert_output (value, cls, dims, expected)
  % VALUE must be of class CLS and size DIMS, and equal EXPECTED (when given) bit for bit.
  assert (class (value), cls);
  assert (size (value), dims);
  if (nargin > 3)
    assert (isequal (value, cast (expected, cls)), "values differ");
  end
end
