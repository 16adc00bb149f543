#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh -DTAVRIN_WERROR=ON
# Only the tests use it: the package test runs Debian's package checker when it is there.
./scripts/install_packages.sh lintian
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${TAVRIN_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
