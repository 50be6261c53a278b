#!/usr/bin/env bash
# The host-free unit tests, the fuzz corpus replays and the Octave end-to-end tests again, with
# everything built with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/; the
# Octave tests load the MEX files into octave-cli with the sanitizer runtime preloaded. Any
# report fails the test that met it. (The package tests build their own MEX files and are left
# to the main run.)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -DREADERS_SANITIZE=ON -DREADERS_WERROR=ON >/dev/null
cmake --build build-asan -j "$(nproc)"
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -E '^package\.'
