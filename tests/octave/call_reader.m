function [outputs, printed] = call_reader (reader, nout, varargin)
  % Calls READER with NOUT outputs and returns them in a cell, with everything it printed.
  outputs = cell (1, nout);
  printed = evalc ("[outputs{:}] = feval (reader, varargin{:});");
end
