function [message, identifier] = error_of (f, nout, varargin)
  % Calls F (a name or a handle) with NOUT outputs (0: as a bare statement) and returns the
  % message and identifier of the error it raised, or "" and "" when it raised none.
  message = "";
  identifier = "";
  try
    if (nout == 0)
      feval (f, varargin{:});
    else
      out = cell (1, nout);
      [out{:}] = feval (f, varargin{:});
    end
  catch err
    message = err.message;
    identifier = err.identifier;
  end
end
