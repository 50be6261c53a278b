function bench_remove_folder (folder)
  % Removes a benchmark's temporary FOLDER and the logs in it, without asking.
  confirm_recursive_rmdir (false, "local");
  rmdir (folder, "s");
end
