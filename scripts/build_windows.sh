#!/usr/bin/env bash
# Cross-compiles the command-line tools for 64-bit Windows with Debian's mingw-w64 into
# build-windows/tavrin.exe (one self-contained executable: the C++ runtime, PCRE2 from
# third_party/pcre2 and zlib linked in). The window and the Tcl consoles are left out.
# Installs the packages it needs (when missing) first.
# Usage: ./scripts/build_windows.sh [extra cmake options...]
# TAVRIN_WINDOWS_BUILD_DIR (default build-windows) and TAVRIN_JOBS (default: all cores)
# change where and how wide it builds.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake ninja-build rapidjson-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
)
./scripts/install_packages.sh "${PACKAGES[@]}"

BUILD_DIR=${TAVRIN_WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$BUILD_DIR/rapidjson-include"
# RapidJSON is headers only: its folder alone, never the host's whole /usr/include.
ln -sfn /usr/include/rapidjson "$BUILD_DIR/rapidjson-include/rapidjson"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.toolchain.cmake" \
  -DTAVRIN_BUILD_GUI=OFF -DTAVRIN_BUILD_TCL=OFF -DTAVRIN_BUNDLED_PCRE2=ON \
  -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCH=OFF \
  -DRAPIDJSON_INCLUDE_DIRS="$PWD/$BUILD_DIR/rapidjson-include" "$@"
cmake --build "$BUILD_DIR" -j "${TAVRIN_JOBS:-$(nproc)}"
