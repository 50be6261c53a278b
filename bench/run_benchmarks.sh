#!/usr/bin/env bash
# Builds the benchmarks and runs them: the host-free scan (Google Benchmark), then whole calls in
# Octave against the host floor. Not part of CI.
#   bench/run_benchmarks.sh [BUILD_DIR] [SIZES_MB] [ROUNDS] [LARGE]
#   e.g. bench/run_benchmarks.sh build-bench "[100 500]" 5 true
# BUILD_DIR defaults to build-bench; LARGE=true adds the 2.2 GiB growth check (about 8 GB of RAM).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
sizes=${2:-[100 500]}
rounds=${3:-5}
large=${4:-false}
cmake -S . -B "$build" -DREADERS_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$(nproc)" > /dev/null
"$build/bench/scan_bench"
root=$(pwd)
octave-cli --no-history --norc --quiet --eval \
  "addpath('$root/$build/mex', '$root/bench'); whole_call_bench('$root/$build/bench', $sizes, $rounds, $large)"
# The companions against the whole read (imu_log_info, parts, the parts loop's memory, guessing):
#   COMPANION_SIZES_MB (default [1024]) for the times, COMPANION_MEMORY_MB ([1024 4096]) for memory.
octave-cli --no-history --norc --quiet --eval \
  "addpath('$root/$build/mex', '$root/bench'); companions_bench('$root/$build/bench', ${COMPANION_SIZES_MB:-[1024]}, $rounds, ${COMPANION_MEMORY_MB:-[1024 4096]})"
