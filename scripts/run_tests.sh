#!/usr/bin/env bash
# The whole test suite, from a fresh machine: install what is missing, build with warnings as
# errors, run every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DREADERS_WERROR=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
