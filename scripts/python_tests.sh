#!/usr/bin/env bash
# The Python package's tests: installs the package from this checkout into a virtual environment
# over Debian's Python and numpy (offline, no build isolation), builds its wheel the same way,
# and runs the pytest suite. The suite compares with the Octave readers of the main build
# (BUILD_DIR/mex) and makes read faults with its fault library; run after scripts/build.sh.
# Before the tests, mypy checks the package's types.
# With PYTHON_SANITIZE=1 the extension is built with AddressSanitizer and
# UndefinedBehaviorSanitizer into a venv of its own, and the tests run with their runtimes
# preloaded; no wheel is built and no types are checked.
#   scripts/python_tests.sh [BUILD_DIR] [pytest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="$(realpath -m "${1:-build}")"
shift || true
sanitize="${PYTHON_SANITIZE:-0}"
suffix=""
[ "$sanitize" = 1 ] && suffix="-sanitize"
# Debian's interpreter, with Debian's numpy, pybind11, pytest and Dask; never another one first
# on PATH.
python=/usr/bin/python3.11
venv="$build_dir/venv$suffix"
[ -x "$venv/bin/python" ] || "$python" -m venv --system-site-packages "$venv"
export IMU_LOG_READERS_WERROR=1 PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
# A fresh compile every time: setuptools cannot tell when a header changed.
export IMU_LOG_READERS_BUILD_BASE="$build_dir/python$suffix"
rm -rf "$IMU_LOG_READERS_BUILD_BASE"
run_env=()
if [ "$sanitize" = 1 ]; then
  flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  CFLAGS="$flags" LDFLAGS="-fsanitize=address,undefined" \
    "$venv/bin/pip" install --quiet --no-build-isolation --force-reinstall --no-deps .
  # Python's own allocations at exit are not ours to report.
  run_env=(LD_PRELOAD="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
           ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
           IMU_LOG_READERS_SANITIZED=1)
else
  "$venv/bin/pip" install --quiet --no-build-isolation --force-reinstall --no-deps .
  rm -rf "$build_dir/wheels"
  "$venv/bin/pip" wheel --quiet --no-build-isolation --no-deps --wheel-dir "$build_dir/wheels" .
  ls "$build_dir"/wheels/imu_log_readers-*.whl
fi
if [ "$sanitize" != 1 ]; then
  # The types: the package's sources under the strict settings of pyproject.toml, then a caller
  # of every public name checked against the installed package, which finds the types only
  # through its py.typed marker and the compiled module's stubs. Debian's mypy, in CI too.
  command -v mypy > /dev/null || { echo "mypy is missing: run scripts/setup.sh" >&2; exit 1; }
  mypy --config-file pyproject.toml --cache-dir "$build_dir/mypy" python/imu_log_readers
  mypy --strict --python-executable "$venv/bin/python" --cache-dir "$build_dir/mypy-client" \
    tests/python/typed_client.py
  # The compiled module's stubs against the module itself: a function added to the binding, or
  # taken out of it, without its stub fails here. From the build folder, where its cache goes,
  # so that the package comes from the environment.
  config="$PWD/pyproject.toml"
  (cd "$build_dir" && "$venv/bin/python" -m mypy.stubtest --mypy-config-file "$config" \
     imu_log_readers._core)
fi
cd tests/python
# From the tests' folder, so that the package comes from the environment, not the checkout.
env "${run_env[@]}" \
  IMU_LOG_READERS_MEX="$build_dir/mex" \
  IMU_LOG_READERS_FAULT_LIB="$build_dir/tests/fault/libread_fault.so" \
  IMU_LOG_READERS_ALLOC_FAULT_LIB="$build_dir/tests/fault/liballoc_fault.so" \
  PYTHONDONTWRITEBYTECODE=1 \
  "$venv/bin/python" -m pytest -p no:cacheprovider -q -rs "$@"
