function same = same_bits (a, b)
  % Whether A and B have the same class, size and bytes: float outputs may hold NaN payloads,
  % which isequal never matches. Structs (a part's next_clock) compare field by field.
  if (isstruct (a) || isstruct (b))
    same = isstruct (a) && isstruct (b) && isequal (size (a), size (b)) ...
           && isequal (fieldnames (a), fieldnames (b));
    if (! same)
      return;
    end
    names = fieldnames (a);
    for k = 1:numel (a)
      for f = 1:numel (names)
        same = same && same_bits (a(k).(names{f}), b(k).(names{f}));
      end
    end
    return;
  end
  same = strcmp (class (a), class (b)) && isequal (size (a), size (b)) ...
         && isequal (typecast (a(:), "uint8"), typecast (b(:), "uint8"));
end
