#!/usr/bin/env bash
# Installs every Debian package tavrin needs (when missing) and builds it into build/.
# Usage: ./scripts/setup.sh [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  g++ cmake ninja-build pkg-config python3 clang-format dpkg-dev
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core
  tcl8.6-dev rapidjson-dev libpcre2-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)

./scripts/install_packages.sh "${PACKAGES[@]}"

BUILD_DIR=${TAVRIN_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$BUILD_DIR" -j "$(nproc)"
