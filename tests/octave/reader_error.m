function message = reader_error (reader, nout, varargin)
  % Calls READER with NOUT outputs (0: as a bare statement) and returns the error message it
  % raised, or "" when it raised none.
  message = "";
  try
    if (nout == 0)
      feval (reader, varargin{:});
    else
      out = cell (1, nout);
      [out{:}] = feval (reader, varargin{:});
    end
  catch err
    message = err.message;
  end
end
