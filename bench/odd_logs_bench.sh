#!/usr/bin/env bash
# The passes without outputs (info, summary, index) on odd logs beside a clean one, each on the
# default threads and on one thread, and beside one parallel pread of the same file
# (bench/pass_bench): a clean log, a log of zeros, a sparse file (a hole of the same size),
# 0xAA-dense garbage, two interleaved chains of frames that never cross, and an empty log.
# Last, a log of zeros's time per byte beside the clean log's (limit 1.5).
#   bench/odd_logs_bench.sh BUILD_DIR [MB] [ROUNDS] [THREADS]
# The logs go to a temporary folder, removed at the end. Prints numbers only.
set -euo pipefail
build="${1:?usage: odd_logs_bench.sh BUILD_DIR [MB] [ROUNDS] [THREADS]}"
mb="${2:-1024}"
rounds="${3:-3}"
threads="${4:-0}"
bytes=$((mb * 1000000))
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
"$build/bench/make_bench_log" "$dir/clean.bin" clean 58 "$bytes"
"$build/bench/make_bench_log" "$dir/zeros.bin" zeros 58 "$bytes"
truncate -s "$bytes" "$dir/sparse.bin"
"$build/bench/make_bench_log" "$dir/garbage.bin" garbage 58 "$bytes"
"$build/bench/make_bench_log" "$dir/two_chain.bin" two_chain 10 "$bytes"
: > "$dir/empty.bin"
for log in clean zeros sparse garbage empty; do
  "$build/bench/pass_bench" "$dir/$log.bin" "$threads" "$rounds" | tee "$dir/$log.txt"
done
# Frames of 10 bytes: a reader of no IMUs.
"$build/bench/pass_bench" "$dir/two_chain.bin" "$threads" "$rounds" array_inertial_scan 0
clean_ns=$(awk '/info per byte/ {print $4}' "$dir/clean.txt")
zeros_ns=$(awk '/info per byte/ {print $4}' "$dir/zeros.txt")
awk -v z="$zeros_ns" -v c="$clean_ns" \
  'BEGIN {printf "info per byte, zeros / clean        %7.2f  1.5\n", z / c}'
