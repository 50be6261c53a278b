#!/usr/bin/env bash
# Configures and builds into build/ (the MEX files land in build/mex/). Extra arguments go to
# the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build "$@" > build.log 2>&1 || { cat build.log; exit 1; }
cmake --build build -j "$(nproc)" >> build.log 2>&1 || { tail -n 60 build.log; exit 1; }
rm -f build.log
