function times = bench_paged_rounds (calls, huge, rounds, nout, prime)
  % The seconds of each of CALLS (a ROUNDS x numel (CALLS) matrix), NOUT outputs each, in evalc:
  % one call of each per round, in turn, with the process's huge pages allowed for call c when
  % HUGE(c) is (huge_pages_allowed), and allowed again at the end. A call on huge pages that
  % follows one on 4 KiB pages finds the memory just freed in 4 KiB pieces and waits for the
  % kernel to gather huge pages again, so such a call is preceded by an untimed PRIME on huge
  % pages: every timed call then follows one on pages of its own kind.
  times = zeros (rounds, numel (calls));
  for r = 1:rounds
    for c = 1:numel (calls)
      f = calls{c};
      huge_pages_allowed (huge(c));
      if (huge(c) && ! huge(mod (c - 2, numel (calls)) + 1))
        evalc ("outputs = cell (1, nout); [outputs{:}] = prime ();");
        clear outputs;
      end
      tic;
      evalc ("outputs = cell (1, nout); [outputs{:}] = f ();");
      times(r, c) = toc;
      clear outputs;
    end
  end
  huge_pages_allowed (true);
end
