#!/usr/bin/env bash
# The Python package as a user installs it from the Python package index: the README's command,
# `python3 -m venv venv && venv/bin/pip install '.[all]'`, in a plain venv (no system site
# packages; the build isolated, pybind11 and setuptools from the index), then the engines the
# tests read its columns with and what they plot with (the `engines`, `ray`, `dask`, `plot` and
# `test` extras, from the installed package's own metadata), and the pytest suite against it. Needs the index; the offline path
# over Debian's packages is scripts/python_tests.sh. The tests that compare with Octave use the
# main build's MEX files (run after scripts/build.sh), as there.
#   scripts/pip_tests.sh [BUILD_DIR] [pytest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="$(realpath -m "${1:-build}")"
shift || true
venv="$build_dir/venv-pip"
rm -rf "$venv"
/usr/bin/python3 -m venv "$venv"
export PIP_DISABLE_PIP_VERSION_CHECK=1
# A fresh compile, apart from the offline path's objects.
export IMU_LOG_READERS_BUILD_BASE="$build_dir/python-pip"
rm -rf "$IMU_LOG_READERS_BUILD_BASE"
"$venv/bin/pip" install --quiet '.[all]'
# The README's promise: every extra of '.[all]' imports.
"$venv/bin/python" -c 'import imu_log_readers, pandas, h5py, pyarrow.parquet, tqdm'
# The test extras' requirements as the installed package declares them (so that the package
# is built once, and the list lives in pyproject.toml alone).
"$venv/bin/python" - > "$build_dir/pip-test-requirements.txt" <<'EOF'
import re
from importlib import metadata

wanted = {"engines", "ray", "dask", "plot", "test"}
for requirement in metadata.requires("imu_log_readers") or []:
    found = re.search(r"""extra\s*==\s*["']([^"']+)["']""", requirement)
    if found and found.group(1) in wanted:
        print(requirement.split(";")[0].strip())
EOF
"$venv/bin/pip" install --quiet -r "$build_dir/pip-test-requirements.txt"
echo "tested with:"
"$venv/bin/python" - <<'EOF'
import platform
from importlib import metadata

names = ["numpy", "pandas", "h5py", "pyarrow", "tqdm", "duckdb", "polars", "ray", "dask",
         "distributed", "pytest"]
print("  Python " + platform.python_version() + ", "
      + ", ".join(f"{n} {metadata.version(n)}" for n in names))
EOF
cd tests/python
# From the tests' folder, so that the package comes from the environment, not the checkout.
IMU_LOG_READERS_MEX="$build_dir/mex" \
  IMU_LOG_READERS_FAULT_LIB="$build_dir/tests/fault/libread_fault.so" \
  IMU_LOG_READERS_ALLOC_FAULT_LIB="$build_dir/tests/fault/liballoc_fault.so" \
  PYTHONDONTWRITEBYTECODE=1 \
  "$venv/bin/python" -m pytest -p no:cacheprovider -q -rs "$@"
