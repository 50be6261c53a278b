function same = same_bits (a, b)
  % Whether A and B have the same class, size and bytes: float outputs may hold NaN payloads,
  % which isequal never matches.
  same = strcmp (class (a), class (b)) && isequal (size (a), size (b)) ...
         && isequal (typecast (a(:), "uint8"), typecast (b(:), "uint8"));
end
