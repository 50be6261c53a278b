#!/usr/bin/env bash
# Fetches the chart library the HTML report embeds (uPlot, from the npm registry, at the pinned
# version below) into python/imu_log_readers/vendor/, and checks each file against the sha256
# recorded here and in that folder's README. Run it to restore or check the vendored files:
#   scripts/vendor_chart.sh [--check]
# --check compares the files in place without fetching. A new version: change VERSION, run with
# UPDATE=1 to print the new checksums, review the library's changes, then record them below.
set -euo pipefail
cd "$(dirname "$0")/.."
VERSION=1.6.32
TARBALL_SHA256=4b8a8191e425658e3ea8c8c1314b0fc679c861ee3a1af2b20c7b16ba50b5133d
declare -A FILES=(
  [uPlot.iife.min.js]=dist/uPlot.iife.min.js
  [uPlot.min.css]=dist/uPlot.min.css
  [LICENSE]=LICENSE
)
declare -A SHA256=(
  [uPlot.iife.min.js]=19c8d4c6ad88929a79f4ae49d6f7161566dfd0ba3d15cc495e974f787eb78f1f
  [uPlot.min.css]=df630c6a8d6f8eeaff264b50f73ce5b114f646ffd9a0bb74f049b0a00135fa04
  [LICENSE]=8f989229699b4fe2f1a0432d0e9edc338a8a911e250e2d1b01ecd770a5f5b1bd
)
vendor=python/imu_log_readers/vendor

check() {
  local status=0
  for name in "${!FILES[@]}"; do
    local sum
    sum="$(sha256sum "$vendor/$name" | cut -d' ' -f1)"
    if [ "${UPDATE:-0}" = 1 ]; then
      echo "$name $sum"
    elif [ "$sum" != "${SHA256[$name]}" ]; then
      echo "vendor_chart.sh: $vendor/$name: sha256 $sum, not ${SHA256[$name]}" >&2
      status=1
    fi
  done
  return $status
}

if [ "${1:-}" = --check ]; then
  check
  exit
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "uplot@$VERSION" > /dev/null)
tarball="$work/uplot-$VERSION.tgz"
sum="$(sha256sum "$tarball" | cut -d' ' -f1)"
if [ "${UPDATE:-0}" = 1 ]; then
  echo "uplot-$VERSION.tgz $sum"
elif [ "$sum" != "$TARBALL_SHA256" ]; then
  echo "vendor_chart.sh: uplot-$VERSION.tgz: sha256 $sum, not $TARBALL_SHA256" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$work"
mkdir -p "$vendor"
for name in "${!FILES[@]}"; do
  cp "$work/package/${FILES[$name]}" "$vendor/$name"
done
check
