#!/usr/bin/env bash
# The main job on a sample: install what is missing of what it needs (a compiler, CMake, Octave;
# not the test suite's tools), build, write sample logs, and read them in Octave, printing the
# outputs' sizes and first columns.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh sample
scripts/build.sh
octave-cli --no-history --norc --quiet \
  --eval "addpath('build/mex', 'examples'); read_sample_logs('build/samples')"
