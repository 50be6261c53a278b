function times = bench_alternated (calls, rounds)
  % The seconds of each of CALLS (a ROUNDS x numel (CALLS) matrix): one call of each per round,
  % in turn, so that drifts of the machine hit all alike.
  times = zeros (rounds, numel (calls));
  for r = 1:rounds
    for c = 1:numel (calls)
      f = calls{c};
      tic;
      f ();
      times(r, c) = toc;
    end
  end
end
