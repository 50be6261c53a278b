#!/usr/bin/env bash
# Instructions of a reader's own work per log byte: Ir inside mexFunction of a whole call, minus
# Ir inside mexFunction of the host floor for the same outputs, divided by the log's size.
#   bench/callgrind_own_work.sh BUILD_DIR [MB]
# BUILD_DIR must be configured with -DREADERS_BENCH=ON and built (bench/run_benchmarks.sh does).
set -euo pipefail
if ! command -v valgrind > /dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends valgrind bc
fi
build=$(cd "$1" && pwd)
mb=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ir collected inside mexFunction only, for one Octave statement.
instructions_of() {
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect=mexFunction \
    --callgrind-out-file="$work/out" octave-cli --no-history --norc --quiet \
    --eval "addpath('$build/mex', '$here'); evalc('$1');" > /dev/null 2>&1
  awk '/^(summary|totals):/ { print $2; exit }' "$work/out"
}

printf '%-28s %6s %14s %14s %10s\n' case L reader_Ir floor_Ir own_per_byte
for spec in "array_inertial_scan 4 58" "array_inertial_scan 0 10" "array_thermal_scan 4 18" \
            "single_float_scan 0 34" "record14_scan 0 62"; do
  read -r reader n length <<< "$spec"
  bytes=$((mb * 1048576 / length * length))
  "$build/bench/make_bench_log" "$work/log.bin" clean "$length" "$bytes"
  case $reader in
    array_*) call="$reader(''$work/log.bin'', uint8($n))" ;;
    *) call="$reader(''$work/log.bin'')" ;;
  esac
  outputs="[a, b, c] = "
  [ "$reader" = record14_scan ] && outputs="a = "
  reader_ir=$(instructions_of "$outputs$call;")
  floor_ir=$(instructions_of "${outputs}host_floor(''$reader'', $n, $((bytes / length)));")
  printf '%-28s %6s %14s %14s %10.3f\n' "$reader N=$n" "$length" "$reader_ir" "$floor_ir" \
    "$(echo "($reader_ir - $floor_ir) / $bytes" | bc -l)"
done
