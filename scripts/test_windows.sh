#!/usr/bin/env bash
# Builds the Windows command-line tools (scripts/build_windows.sh, warnings as errors)
# and runs their tests under Wine (tests/windows/run_wine_tests.py): the golden cases,
# ../shared/golden, the Windows-only cases and the tool-runner check. Installs Wine first.
# Usage: ./scripts/test_windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install_packages.sh wine64 python3
./scripts/build_windows.sh -DTAVRIN_WERROR=ON
python3 tests/windows/run_wine_tests.py "${TAVRIN_WINDOWS_BUILD_DIR:-build-windows}"
