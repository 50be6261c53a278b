#!/usr/bin/env bash
# Fuzzes every target for a bounded time: builds the libFuzzer programs with clang into
# build-fuzz/ (sanitizers on), then runs all targets side by side, each starting from its saved
# corpus in tests/fuzz/corpus/<target>/. New inputs go to build-fuzz/corpus/, never into the
# saved corpus; an input that fails is written to build-fuzz/artifacts/ and fails the script.
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-${FUZZ_SECONDS:-60}}"
targets=(inertial thermal float record14 damage)

CXX=clang++ cmake -S . -B build-fuzz -DREADERS_FUZZ=ON -DREADERS_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

mkdir -p build-fuzz/artifacts
pids=()
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  # A leak here would be the test's own; the readers' resources are checked elsewhere.
  "build-fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$t-" "build-fuzz/corpus/$t" "tests/fuzz/corpus/$t" \
    >"build-fuzz/fuzz-$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz_${targets[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/fuzz-${targets[$i]}.log" | grep -o '[0-9]*$') runs, no failure"
  else
    echo "fuzz_${targets[$i]} FAILED; see build-fuzz/fuzz-${targets[$i]}.log"
    tail -30 "build-fuzz/fuzz-${targets[$i]}.log"
    failed=1
  fi
done
exit "$failed"
