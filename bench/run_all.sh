#!/usr/bin/env bash
# Runs every bench behind the storage-speed figures, one after another, on a tree already built
# with -DREADERS_BENCH=ON (and its Python package installed into BUILD_DIR/venv by
# scripts/python_tests.sh), and collects the lines that give a ratio into one text file. Not
# part of CI; numbers only, nothing fails because a machine is slow. A bench that is not there
# (a script or binary missing from this tree) is reported and skipped, and so is one that fails.
#   bench/run_all.sh [BUILD_DIR] [OUT_FILE]
#   e.g. BENCH_MB=200 BENCH_ROUNDS=3 bench/run_all.sh build /tmp/ratios.txt
# BUILD_DIR defaults to build; OUT_FILE to BUILD_DIR/bench_ratios.txt, with every bench's whole
# output beside it in OUT_FILE's name with .full before its suffix.
# From the environment:
#   BENCH_MB        the log size in MiB of every bench (default 1000: 1 GB logs)
#   BENCH_ROUNDS    alternated rounds of every bench (default 3)
#   BENCH_DASK_MB   the size of each of dask_bench's 8 logs (default 100)
#   BENCH_FLOOR_MB  call_floor_bench's sizes, an Octave vector (default "[100 BENCH_MB]")
#   BENCH_PYTHON    the interpreter with the package (default BUILD_DIR/venv/bin/python)
# Logs go into a temporary folder under TMPDIR (default /tmp), each bench's deleted once it has
# run, and the folder on exit.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
out=${2:-$build/bench_ratios.txt}
full=${out%.*}.full.${out##*.}
[[ $out == *.* ]] || full=$out.full
mb=${BENCH_MB:-1000}
rounds=${BENCH_ROUNDS:-3}
dask_mb=${BENCH_DASK_MB:-100}
floor_mb=${BENCH_FLOOR_MB:-[100 $mb]}
[[ $mb == 100 && -z ${BENCH_FLOOR_MB:-} ]] && floor_mb="[100]"
python=${BENCH_PYTHON:-$build/venv/bin/python}
tools=$root/$build/bench
work=$(mktemp -d "${TMPDIR:-/tmp}/run_all.XXXXXX")
trap 'rm -rf "$work"' EXIT
: > "$out"
: > "$full"

note() {
  echo "$*" | tee -a "$out" "$full"
}

# Runs one bench ($1 its name, the rest its command), its whole output into the full file and
# the lines that give a ratio (a "ratio" word, a ÷, or a / between spaces) into OUT_FILE.
run_bench() {
  local name=$1
  shift
  note "== $name: $(date -u '+%F %T') UTC, load $(cut -d' ' -f1-3 /proc/loadavg)"
  local log=$work/$name.log
  "$@" > "$log" 2>&1
  local status=$?
  cat "$log" >> "$full"
  grep -E '[Rr]atio|÷| / ' "$log" >> "$out"
  [[ $status == 0 ]] || note "   $name failed (exit $status); its lines above are what it printed"
}

# True when every path given exists; otherwise reports the bench as skipped.
present() {
  local name=$1
  shift
  for path in "$@"; do
    if [[ ! -e $path ]]; then
      note "== $name: skipped, $path is missing"
      return 1
    fi
  done
}

run_octave() {
  octave-cli --no-history --norc --quiet --eval "addpath('$root/$build/mex', '$root/bench'); $1"
}

note "run_all: $mb MiB logs, $rounds rounds, build $build, $(nproc) CPUs"
log=$work/clean_58.bin
if present make_bench_log "$tools/make_bench_log"; then
  "$tools/make_bench_log" "$log" clean 58 $((mb * 1048576)) || note "make_bench_log failed"
fi
python_ok=true
present python "$python" || python_ok=false

# The core alone.
for binary in pass_bench parts_bench; do
  if [[ -e $log ]] && present "$binary" "$tools/$binary"; then
    run_bench "$binary" "$tools/$binary" "$log" 0 "$rounds"
  fi
done

# Python.
if [[ $python_ok == true ]]; then
  if [[ -e $log ]] && present cold_read_bench bench/cold_read_bench.py; then
    run_bench cold_read_bench "$python" bench/cold_read_bench.py --log "$log" --rounds "$rounds"
  fi
  if present export_bench bench/export_bench.py; then
    mkdir -p "$work/export"
    run_bench export_bench "$python" bench/export_bench.py --mb "$mb" --rounds "$rounds" \
      --folder "$work/export"
    rm -rf "${work:?}/export"
  fi
  if present dask_bench bench/dask_bench.py; then
    run_bench dask_bench "$python" bench/dask_bench.py --mb "$dask_mb" --rounds "$rounds" \
      --folder "$work/dask"
    rm -rf "${work:?}/dask"
  fi
  if present envelope_bench bench/envelope_bench.py; then
    mkdir -p "$work/envelope"
    run_bench envelope_bench "$python" bench/envelope_bench.py --mb "$mb" --rounds "$rounds" \
      --folder "$work/envelope"
    rm -rf "${work:?}/envelope"
  fi
  if [[ -e $log ]] && present python_parts_bench bench/python_parts_bench.py; then
    run_bench python_parts_bench "$python" bench/python_parts_bench.py --log "$log" \
      --rounds "$rounds" --tools "$tools"
  fi
fi

# Octave.
if [[ -e $log ]] && present parts_loop_bench bench/parts_loop_bench.m; then
  run_bench parts_loop_bench run_octave "parts_loop_bench('$tools', $mb, $rounds, '$log')"
fi
rm -f "$log"
if present call_floor_bench bench/call_floor_bench.m "$build/mex/call_floor.mex"; then
  run_bench call_floor_bench run_octave "call_floor_bench('$tools', $floor_mb, $rounds)"
fi
note "run_all: done $(date -u '+%F %T') UTC; ratios in $out, every output in $full"
