function huge_page_table (results)
  % Prints, as Markdown tables, what whole_call_bench and first_call_bench wrote to RESULTS: the
  % warm calls of each log against the 4 KiB floor, on 4 KiB pages, with huge-page outputs and
  % under the malloc tunable; then each first call of a session beside the warm calls after it
  % (medians over the sessions).
  lines = strsplit (strtrim (fileread (results)), "\n");
  warm = {};
  first = {};
  for i = 1:numel (lines)
    f = strsplit (lines{i}, "|");
    if (strcmp (f{1}, "warm")), warm(end+1, :) = f(2:end); end
    if (strcmp (f{1}, "first")), first(end+1, :) = f(2:end); end
  end
  if (! isempty (warm)), warm_table (warm); end
  if (! isempty (first)), first_table (first); end
end

function warm_table (rows_in)
  % Fields: session, reader, N, kind, MB, then seconds for the reader on 4 KiB pages, the floor,
  % the reader with huge pages allowed, the straightforward design and the m-code.
  printf ("\n| Log | Reader ÷ floor | Huge-page outputs ÷ floor | Under the tunable ÷ floor | m-code ÷ floor | straightforward ÷ floor | Floor s |\n");
  printf ("|---|---|---|---|---|---|---|\n");
  normal = rows_in(strcmp (rows_in(:, 1), "normal"), :);
  tunable = rows_in(strcmp (rows_in(:, 1), "tunable"), :);
  for i = 1:rows (normal)
    t = str2double (normal(i, 6:10));
    under = "";
    match = find (all (strcmp (tunable(:, 2:5), repmat (normal(i, 2:5), rows (tunable), 1)), 2), 1);
    if (! isempty (match))
      u = str2double (tunable(match, 6:8));
      under = sprintf ("%.2f", u(3) / u(2));
    end
    printf ("| %s | %.2f | %.2f | %s | %s | %.2f | %.4f |\n", log_label (normal(i, 2:5)),
            t(1) / t(2), t(3) / t(2), under, ratio_or_blank (t(5), t(2)), t(4) / t(2), t(2));
  end
end

function first_table (rows_in)
  % Fields: variant, reader, N, kind, MB, first call s, median warm call s.
  variants = {"4k", "huge", "tunable", "floor"};
  printf ("\n| Log | 4 KiB pages: first / warm s | Huge-page outputs: first / warm s | Under the tunable: first / warm s | Floor: first / warm s |\n");
  printf ("|---|---|---|---|---|\n");
  % Logs in the order they were first measured.
  [~, seen, which] = unique (strcat (rows_in(:, 2), "|", rows_in(:, 3), "|", rows_in(:, 5)));
  [~, order] = sort (seen);
  for k = order(:)'
    here = rows_in(which == k, :);
    cells = cell (1, numel (variants));
    for v = 1:numel (variants)
      mine = here(strcmp (here(:, 1), variants{v}), :);
      cells{v} = "";
      if (! isempty (mine))
        cells{v} = sprintf ("%.4f / %.4f", median (str2double (mine(:, 6))),
                            median (str2double (mine(:, 7))));
      end
    end
    printf ("| %s | %s | %s | %s | %s |\n", log_label (here(1, 2:5)), cells{:});
  end
end

function label = log_label (f)
  % f: reader, N, kind, MB.
  label = sprintf ("%s %s MB, `%s`", f{3}, num2str (str2double (f{4})), f{1});
  if (strncmp (f{1}, "array_", 6)), label = sprintf ("%s N = %s", label, f{2}); end
end

function text = ratio_or_blank (a, b)
  text = "";
  if (! isnan (a)), text = sprintf ("%.2f", a / b); end
end
