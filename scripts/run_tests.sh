#!/usr/bin/env bash
# The whole test suite, from a fresh machine: install what is missing, build with warnings as
# errors, run every test through CTest; then the sanitizer run and the fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DREADERS_WERROR=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
# The Python package, installed into a venv and tested against the Octave readers just built.
scripts/python_tests.sh build
# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz target
# for a bounded time (FUZZ_SECONDS each, all side by side).
scripts/sanitize.sh
PYTHON_SANITIZE=1 scripts/python_tests.sh build
scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
# The host-free core and its unit tests cross-built for aarch64, s390x and Windows, run there.
scripts/cross_test.sh
