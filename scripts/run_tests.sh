#!/usr/bin/env bash
# The whole test suite, from a fresh machine: install what is missing, build with warnings as
# errors, run every test through CTest, the Python tests offline and from the package index, the
# wheel; then the sanitizer run and the fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The benchmarks are built too (never run here), so that a change the core's users in bench/
# do not follow stops the build.
scripts/build.sh -DREADERS_WERROR=ON -DREADERS_BENCH=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
# The Python package, installed into a venv and tested against the Octave readers just built.
scripts/python_tests.sh build
# The package as a user installs it from the Python package index: the README's pip install in
# a plain venv, with the engines its columns are read by, and the Python tests against it; then
# the manylinux wheel, checked, installed into a clean venv and imported.
scripts/pip_tests.sh build
scripts/build_wheel.sh build
# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz target
# for a bounded time (FUZZ_SECONDS each, all side by side).
scripts/sanitize.sh
PYTHON_SANITIZE=1 scripts/python_tests.sh build
scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
# The host-free core and its unit tests cross-built for aarch64, s390x and Windows, run there.
scripts/cross_test.sh
