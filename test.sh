#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite on
# the normal build (unit, end-to-end through lighttpd, scripted, and each
# fuzzer for a bounded time), then the unit tests again on a second build
# with AddressSanitizer and UndefinedBehaviorSanitizer, and the tests where
# threads meet on a third one with ThreadSanitizer.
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
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$ZALTRA_ROOT/tests/lsan.supp" ctest --test-dir build-asan --output-on-failure --parallel "$JOBS" \
  --timeout 600 --label-exclude "e2e|fuzz"
# The end-to-end tables of firmware lists that claim more than they hold, on
# the sanitized server: a read past a list's buffer stops it. The rig starts
# the server under a preloaded library, so the runtime's link-order check is off.
LD_LIBRARY_PATH="$ZALTRA_ROOT/build-asan/home/lib64${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 LSAN_OPTIONS="suppressions=$ZALTRA_ROOT/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure --parallel "$JOBS" --timeout 600 --label-regex e2e \
  --tests-regex '^FirmwareLists\.' --no-tests=error

# Only the test programs that hold the concurrency-labelled tests are built.
mkdir -p build-tsan
cmake -S "$ZALTRA_ROOT" -B build-tsan -G Ninja -DZALTRA_TSAN=ON -DZALTRA_BENCH=OFF \
  >build-tsan.configure.log 2>&1 || { cat build-tsan.configure.log; exit 1; }
cmake --build build-tsan --parallel "$JOBS" --target test_libeventwatch test_libwebplugins test_libsysbase
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build-tsan --output-on-failure \
  --parallel "$JOBS" --timeout 600 --label-regex concurrency
