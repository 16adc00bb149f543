#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (installing what is missing) and runs
# each for SECONDS (default 60). The corpus grows under build-fuzz/corpus/<target>/, from
# seeds in fuzz/seeds/ and the example and test inputs; every crash, timeout or
# out-of-memory input is kept under build-fuzz/crashes/<target>/. Ends with the line
# "N targets, M crashes" and exits 1 when M is not 0.
# Usage: ./scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
RUN_SECONDS=${1:-60}

PACKAGES=(clang libclang-rt-14-dev cmake ninja-build pkg-config tcl8.6-dev rapidjson-dev libpcre2-dev)
./scripts/install_packages.sh "${PACKAGES[@]}"

BUILD=build-fuzz
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTAVRIN_FUZZ=ON -DTAVRIN_WERROR=ON \
  -DTAVRIN_BUILD_GUI=OFF -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCH=OFF > /dev/null
cmake --build "$BUILD" -j "$(nproc)"

# Seed files of a target: its own seeds plus the example and test inputs it reads.
seed_inputs() {
  local target=$1
  local pattern=""
  case "$target" in
    netlist_fuzz) pattern='*.v' ;;
    liberty_fuzz) pattern='*.lib' ;;
    def_fuzz) pattern='*.def' ;;
    viewer_data_fuzz) pattern='*.json' ;;
  esac
  if [ -d "fuzz/seeds/$target" ]; then
    find "fuzz/seeds/$target" -type f
  fi
  if [ -n "$pattern" ]; then
    find examples tests/data -maxdepth 1 -type f -name "$pattern"
  fi
}

targets=0
crashes=0
for source in fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  targets=$((targets + 1))
  corpus="$BUILD/corpus/$target"
  artifacts="$BUILD/crashes/$target"
  mkdir -p "$corpus" "$artifacts"
  stamp="$BUILD/$target.start"
  touch "$stamp"
  while IFS= read -r seed; do
    cp -n "$seed" "$corpus/seed-$(basename "$seed")"
  done < <(seed_inputs "$target")
  echo "== $target (${RUN_SECONDS} s)"
  "$BUILD/fuzz/$target" "$corpus" -max_total_time="$RUN_SECONDS" -timeout=10 \
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" > "$BUILD/$target.log" 2>&1 || true
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$BUILD/$target.log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' "$BUILD/$target.log" | tail -n 1)
  echo "   ${runs:-?} runs, ${cov:-?} edges covered, corpus $(find "$corpus" -type f | wc -l) inputs"
  found=$(find "$artifacts" -type f -newer "$stamp" | wc -l)
  if [ "$found" -gt 0 ]; then
    echo "   $found crash input(s) in $artifacts (log: $BUILD/$target.log)"
  fi
  crashes=$((crashes + found))
done

echo "$targets targets, $crashes crashes"
[ "$crashes" -eq 0 ]
