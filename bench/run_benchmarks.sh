#!/usr/bin/env bash
# Builds the benchmarks and runs them: the machine's memory bandwidth, the host-free scan (Google
# Benchmark), then whole calls in
# Octave against the host floor, in a normal session and in one started with the malloc tunable
# that gives every large allocation huge pages, then first calls, each in a fresh session, and
# last the tables of all the Octave figures. Not part of CI.
#   bench/run_benchmarks.sh [BUILD_DIR] [SIZES_MB] [ROUNDS] [LARGE]
#   e.g. bench/run_benchmarks.sh build-bench "[100 500]" 5 true
# BUILD_DIR defaults to build-bench; LARGE=true adds the 2.2 GiB growth check (about 8 GB of RAM).
# From the environment:
#   BENCH_PARTS         which parts run (default "memory scan whole tunable zeros first companions ranges")
#   BENCH_SMALL_MB      logs under 4 MB for the whole calls (default "[0.25 1 3.5]")
#   BENCH_FIRST_MB      log sizes for the first calls (default "1 100")
#   BENCH_FIRST_ROUNDS  fresh sessions per reader, size and variant (default ROUNDS)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
sizes=${2:-[100 500]}
rounds=${3:-5}
large=${4:-false}
parts=" ${BENCH_PARTS:-memory scan whole tunable zeros first companions ranges} "
small=${BENCH_SMALL_MB:-[0.25 1 3.5]}
first_sizes=${BENCH_FIRST_MB:-1 100}
first_rounds=${BENCH_FIRST_ROUNDS:-$rounds}
tunable=glibc.malloc.hugetlb=1
cmake -S . -B "$build" -DREADERS_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$(nproc)" > /dev/null
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results="$work/results.txt"
: > "$results"

run_octave() {
  octave-cli --no-history --norc --quiet --eval "addpath('$root/$build/mex', '$root/bench'); $1"
}

# The tunable needs glibc 2.35 or later; whole_call_bench checks that it takes effect.
glibc=$(getconf GNU_LIBC_VERSION 2> /dev/null | awk '{print $2}')
tunable_ok=false
if [[ -n $glibc ]] && printf '2.35\n%s\n' "$glibc" | sort -CV; then tunable_ok=true; fi
thp=/sys/kernel/mm/transparent_hugepage/enabled
echo "transparent huge pages: $(cat "$thp" 2> /dev/null || echo "not available")," \
     "glibc ${glibc:-unknown}, tunable $([[ $tunable_ok == true ]] && echo usable || echo unusable)"

if [[ $parts == *" memory "* ]]; then
  "$build/bench/memory_bandwidth" 1024
fi
if [[ $parts == *" scan "* ]]; then
  "$build/bench/scan_bench"
fi
if [[ $parts == *" whole "* ]]; then
  run_octave "whole_call_bench('$root/$build/bench', $sizes, $rounds, $large, $small, '$results')"
fi
if [[ $parts == *" tunable "* && $tunable_ok == true ]]; then
  GLIBC_TUNABLES=$tunable run_octave \
    "whole_call_bench('$root/$build/bench', $sizes, $rounds, false, $small, '$results')"
fi
# The readers against Octave's own zeros of their outputs (ZEROS_MB, default 500), in both sessions.
if [[ $parts == *" zeros "* ]]; then
  run_octave "host_zeros_bench('$root/$build/bench', ${ZEROS_MB:-500}, $rounds)"
  if [[ $tunable_ok == true ]]; then
    GLIBC_TUNABLES=$tunable run_octave "host_zeros_bench('$root/$build/bench', ${ZEROS_MB:-500}, $rounds)"
  fi
fi
if [[ $parts == *" first "* ]]; then
  # One log per reader and size, written before any session starts; each variant in turn, one
  # fresh session each, so that drifts of the machine hit all alike.
  readers=("array_inertial_scan 4" "array_thermal_scan 4" "single_float_scan 0" "record14_scan 0")
  variants=(4k huge floor)
  [[ $tunable_ok == true ]] && variants+=(tunable)
  for mb in $first_sizes; do
    for r in "${readers[@]}"; do
      set -- $r
      length=$(run_octave "printf('%d', bench_frame_length('$1', $2))")
      bytes=$(awk -v mb="$mb" 'BEGIN {printf "%d", mb * 1048576}')
      "$build/bench/make_bench_log" "$work/$1_$mb.bin" clean "$length" "$bytes"
    done
  done
  for ((round = 1; round <= first_rounds; ++round)); do
    for mb in $first_sizes; do
      for r in "${readers[@]}"; do
        set -- $r
        for variant in "${variants[@]}"; do
          call="first_call_bench('$1', $2, '$work/$1_$mb.bin', '$variant', '$results')"
          if [[ $variant == tunable ]]; then
            GLIBC_TUNABLES=$tunable run_octave "$call"
          else
            run_octave "$call"
          fi
        done
      done
    done
  done
fi
run_octave "huge_page_table('$results')"
# The companions against the whole read (imu_log_info, parts, the parts loop's memory, guessing):
#   COMPANION_SIZES_MB (default [1024]) for the times, COMPANION_MEMORY_MB ([1024 4096]) for memory.
if [[ $parts == *" companions "* ]]; then
  run_octave "companions_bench('$root/$build/bench', ${COMPANION_SIZES_MB:-[1024]}, $rounds, ${COMPANION_MEMORY_MB:-[1024 4096]})"
fi
# The summary against imu_log_info (RANGES_SUMMARY_MB, default 1024) and a range from the middle
# of a log (RANGES_LOG_MB, default 4096) through its index.
if [[ $parts == *" ranges "* ]]; then
  run_octave "ranges_bench('$root/$build/bench', ${RANGES_SUMMARY_MB:-1024}, ${RANGES_LOG_MB:-4096}, $rounds)"
fi
