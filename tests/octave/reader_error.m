function message = reader_error (reader, nout, varargin)
  % Calls READER with NOUT outputs (0: as a bare statement) and returns the error message it
  % raised, or "" when it raised none.
  message = error_of (reader, nout, varargin{:});
end
