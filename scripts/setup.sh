#!/usr/bin/env bash
# Installs every Debian package tavrin needs (when missing) and builds it into build/.
# Usage: ./scripts/setup.sh [extra cmake options...]
# What the package installer and the build print goes to build/setup.log; the terminal
# shows one progress line per step, and on a failure the log's path and the failing part.
# TAVRIN_SETUP_VERBOSE=1 shows everything as it comes instead.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  g++ cmake ninja-build pkg-config python3 clang-format dpkg-dev
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core
  tcl8.6-dev rapidjson-dev libpcre2-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev python3-jsonschema
)

BUILD_DIR=${TAVRIN_BUILD_DIR:-build}
mkdir -p "$BUILD_DIR"
LOG="$BUILD_DIR/setup.log"
: >"$LOG"

# Prints the build's [done/total] count on the progress line as the lines come, and
# writes every line to the log.
progress() {
  local what=$1 line
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$LOG"
    if [[ $line =~ ^\[([0-9]+/[0-9]+)\] ]]; then
      printf '\rsetup: %s ... [%s]' "$what" "${BASH_REMATCH[1]}"
    fi
  done
}

# Runs one step ("what it does" then the command) with its output in the log.
step() {
  local what=$1 status
  shift
  set +e
  if [ "${TAVRIN_SETUP_VERBOSE:-}" = 1 ]; then
    "$@" 2>&1 | tee -a "$LOG"
    status=${PIPESTATUS[0]}
  elif [ -t 1 ]; then
    printf 'setup: %s ...' "$what"
    "$@" 2>&1 | progress "$what"
    status=${PIPESTATUS[0]}
    printf '\rsetup: %s ... %s\033[K\n' "$what" "$([ "$status" = 0 ] && echo done || echo FAILED)"
  else
    echo "setup: $what ..."
    "$@" >>"$LOG" 2>&1
    status=$?
  fi
  set -e
  if [ "$status" != 0 ]; then
    echo "setup: $what failed (status $status); the whole output is in $LOG" >&2
    if [ "${TAVRIN_SETUP_VERBOSE:-}" != 1 ]; then
      # The build's first failure and what follows it, else the log's end.
      if grep -q '^FAILED: ' "$LOG"; then
        sed -n '/^FAILED: /,$p' "$LOG" | head -n 150 >&2
      else
        tail -n 40 "$LOG" >&2
      fi
    fi
    exit "$status"
  fi
}

step "checking Debian packages" ./scripts/install_packages.sh "${PACKAGES[@]}"
step "configuring tavrin in $BUILD_DIR/" \
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
step "building tavrin in $BUILD_DIR/" cmake --build "$BUILD_DIR" -j "$(nproc)"
echo "setup: $BUILD_DIR/tavrin is ready (build output: $LOG)"
