function readers = reader_table ()
  % The four readers as rows of one table, for tests that hold for each of them alike: NAME, NOUT
  % (outputs it returns), COUNT ({uint8(1)} for the array readers, {} otherwise: the arguments
  % after the file name), FRAME (one valid frame for that count), CLASSES (the outputs' classes)
  % and the messages of the file-name and IMU-count checks ("" where there is none).
  readers = struct ( ...
    "name",    {"array_inertial_scan", "array_thermal_scan", "single_float_scan", "record14_scan"}, ...
    "nout",    {3, 3, 3, 1}, ...
    "count",   {{uint8(1)}, {uint8(1)}, {}, {}}, ...
    "frame",   {make_frame(1:19, 22), make_frame(1:9, 12), make_frame(1:31, 34), make_frame(1:59, 62)}, ...
    "classes", {{"int16", "uint32", "uint8"}, {"int16", "uint32", "uint8"}, ...
                {"single", "uint32", "uint8"}, {"int32"}});
  for i = 1:numel (readers)
    r = readers(i).name;
    readers(i).name_message = [r ": input should be a string containing file name"];
    readers(i).count_message = "";
    if (! isempty (readers(i).count))
      readers(i).count_message = [r ": input should be the number of IMUs, a scalar integer"];
    end
  end
end
