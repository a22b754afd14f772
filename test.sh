#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite on
# the normal build (unit, end-to-end through lighttpd, scripted, and each
# fuzzer for a bounded time), then the unit tests again on a second build
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
ZALTRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$ZALTRA_ROOT"
source .ci/setup.sh

zaltra_install_missing
JOBS="$(nproc)"

mkdir -p build
zaltra_build "$ZALTRA_ROOT/build"
ctest --test-dir build --output-on-failure --parallel "$JOBS" --timeout 600

mkdir -p build-asan
zaltra_build "$ZALTRA_ROOT/build-asan" -DZALTRA_ASAN=ON -DZALTRA_BENCH=OFF
# The sanitizer's dlopen does not follow the libraries' run paths, so the
# command layer finds the simulated command libraries through the loader path.
LD_LIBRARY_PATH="$ZALTRA_ROOT/build-asan/home/lib64${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure --parallel "$JOBS" \
  --timeout 600 --label-exclude "e2e|fuzz"
