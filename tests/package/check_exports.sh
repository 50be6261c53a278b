#!/usr/bin/env bash
# Checks that the built entry points keep the core to themselves: every MEX file in MEX_DIR
# defines one exported symbol, mexFunction, and the Python extension, built here with setup.py
# into WORK_DIR, one, PyInit__core. Symbols the linker itself makes are not counted.
#   check_exports.sh MEX_DIR SOURCE_DIR WORK_DIR PYTHON
set -euo pipefail
mex_dir="$1" source_dir="$2" work_dir="$3" python="$4"

failed=0
# Succeeds when the dynamic symbols `file` defines are `expected` alone.
exports_only() {
  local file="$1" expected="$2" found
  found="$(nm -D --defined-only "$file" | awk '{print $NF}' |
           grep -v -x -E '_init|_fini|_edata|_end|__bss_start' | sort | paste -sd' ' -)"
  if [ "$found" = "$expected" ]; then
    echo "$(basename "$file"): $found"
  else
    echo "$(basename "$file") exports more than $expected: $found"
    failed=1
  fi
}

shopt -s nullglob
mex_files=("$mex_dir"/*.mex)
if [ ${#mex_files[@]} -eq 0 ]; then
  echo "no MEX file in $mex_dir"
  exit 1
fi
for file in "${mex_files[@]}"; do exports_only "$file" mexFunction; done

rm -rf "$work_dir"
(cd "$source_dir" && IMU_LOG_READERS_BUILD_BASE="$work_dir" "$python" setup.py --quiet build_ext) \
  > "$work_dir.log" 2>&1 || { cat "$work_dir.log"; exit 1; }
extensions=("$work_dir"/lib*/imu_log_readers/_core*.so)
if [ ${#extensions[@]} -ne 1 ]; then
  echo "setup.py built no extension under $work_dir"
  exit 1
fi
exports_only "${extensions[0]}" PyInit__core
exit "$failed"
