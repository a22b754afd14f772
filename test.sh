#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
ZALTRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$ZALTRA_ROOT"
source .ci/setup.sh

zaltra_install_missing
mkdir -p build
zaltra_build "$ZALTRA_ROOT/build"
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600
