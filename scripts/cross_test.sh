#!/usr/bin/env bash
# Cross-builds the host-free core (core/, the formats' layouts included, and the argument rules
# of matlab/binding/ that only MEX callers use) and its unit tests for the platforms this
# machine is not, and runs them there: 64-bit Arm Linux and IBM Z Linux (big-endian) under
# qemu-user, 64-bit Windows (MinGW-w64) under Wine. Each target is configured with its
# toolchain file from cmake/toolchains/ and READERS_HOST_FREE_ONLY=ON into
# build-cross/<triple>/, with GoogleTest built from Debian's sources, and with warnings as
# errors. scripts/setup.sh installs the compilers and emulators.
#   scripts/cross_test.sh [triple ...]      (default: all three; CROSS_JOBS sets the build jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CROSS_JOBS:-$(nproc)}"
if [ $# -gt 0 ]; then
  triples=("$@")
else
  triples=(aarch64-linux-gnu s390x-linux-gnu x86_64-w64-mingw32)
fi

# Unit tests a target leaves out, and why.
skipped_tests() {
  case "$1" in
    x86_64-w64-mingw32)
      # Windows opens no folder as a stream, which is how that test makes every read fail
      # (POSIX opens one, and its reads fail with EISDIR); the Octave tests reach the same
      # failed read through the preloaded fault library instead.
      echo "ScanFrames.AFailedReadEndsTheScanWithItsError:SurveyLog.AFailedReadIsReported" ;;
  esac
  # Under qemu the 2 GiB sparse log of LargeLog takes about 10 s; it runs.
}

wine=""
cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then
    [ -z "$wine" ] || "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
}
trap cleanup EXIT

# runner: the command that runs a target's program on this machine.
set_runner() {
  case "$1" in
    *-linux-gnu) runner=("qemu-${1%%-*}" -L "/usr/$1") ;;
    x86_64-w64-mingw32)
      if [ -z "$wine" ]; then
        wine="$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)"
        # A prefix of its own, so that nothing of the user's Wine is touched; no prompts to
        # install Mono or Gecko, which the tests do not need.
        WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/cross-wine.XXXXXX")"
        export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      fi
      runner=("$wine") ;;
  esac
}

failed=0
for triple in "${triples[@]}"; do
  start=$SECONDS
  dir="build-cross/$triple"
  log="build-cross/$triple.log"
  mkdir -p build-cross
  if ! { cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triple.cmake" \
           -DREADERS_HOST_FREE_ONLY=ON -DREADERS_GTEST_SOURCE_DIR=/usr/src/googletest \
           -DREADERS_WERROR=ON &&
         cmake --build "$dir" -j "$jobs" --target unit_tests; } >"$log" 2>&1; then
    echo "$triple: build FAILED; see $log"
    tail -n 40 "$log"
    failed=1
    continue
  fi
  program="$dir/tests/unit_tests"
  [ -e "$program" ] || program="$program.exe"
  skip="$(skipped_tests "$triple" | paste -sd: -)"
  filter="*${skip:+-$skip}"
  set_runner "$triple"
  if "${runner[@]}" "$program" --gtest_filter="$filter" --gtest_brief=1 >>"$log" 2>&1; then
    echo "$triple: $(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$log" | tail -1), all passed${skip:+ (left out: $skip)}; $((SECONDS - start)) s"
  else
    echo "$triple: unit tests FAILED under ${runner[0]}; see $log"
    grep -E '^\[  FAILED|Failure' "$log" | head -n 40 || tail -n 40 "$log"
    failed=1
  fi
done
exit "$failed"
