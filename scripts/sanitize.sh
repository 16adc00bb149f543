#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ and runs the test suite there: any memory error, leak or undefined
# behaviour fails the test that caused it. Packages are installed by setup.sh.
# The packaging tests are left out: the package is built from the release build.
# Usage: ./scripts/sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-sanitize
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
TAVRIN_BUILD_DIR=$BUILD_DIR ./scripts/setup.sh -DCMAKE_BUILD_TYPE=Debug \
  -DTAVRIN_SANITIZE=ON -DTAVRIN_WERROR=ON -DTAVRIN_BUILD_BENCH=OFF
export QT_QPA_PLATFORM=offscreen
# The Windows build under Wine is not a sanitizer build; scripts/test_windows.sh runs it.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" -E '^(packaging|windows)\.'
