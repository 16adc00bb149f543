#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (installing what is missing) and runs
# each for SECONDS (default 60) on CORES cores (default 1; more runs libFuzzer's fork
# mode, one worker per core on the one corpus), one target after another: every target,
# or the TARGETs named (netlist_fuzz def_fuzz ..., or without the ending: netlist def).
# The corpus grows under build-fuzz/corpus/<target>/, from seeds in fuzz/seeds/ and the
# example and test inputs; every crash, timeout or out-of-memory input is kept under
# build-fuzz/crashes/<target>/. Each target ends with its executions, executions per
# second and core, covered edges and features and corpus size; the whole run ends with
# the line "N targets, M crashes" and exits 1 when M is not 0.
# One run at a time per tree: the run rebuilds the targets its fork-mode workers start.
# Usage: ./scripts/fuzz.sh [SECONDS [CORES [TARGET...]]]
set -euo pipefail
cd "$(dirname "$0")/.."
RUN_SECONDS=${1:-60}
CORES=${2:-1}
shift $(($# < 2 ? $# : 2))
case "$RUN_SECONDS$CORES" in
  *[!0-9]*) echo "usage: ./scripts/fuzz.sh [SECONDS [CORES [TARGET...]]]" >&2; exit 2 ;;
esac
# Fewer allocation frames kept and a smaller quarantine: the sanitizers' bookkeeping
# is a large part of a reader input's time.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=10:quarantine_size_mb=64}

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
    comment_strip_fuzz) pattern='*.v' ;;
  esac
  if [ -d "fuzz/seeds/$target" ]; then
    find "fuzz/seeds/$target" -type f
  fi
  if [ -n "$pattern" ]; then
    find examples tests/data -maxdepth 1 -type f -name "$pattern"
    find tests/cli -path '*/input/*' -type f -name "$pattern" -size -4k
  fi
}

# The longest input a target makes. The netlist reader's coverage stops growing well
# inside 3 KiB and each byte more costs time in both syntaxes; DEF and Liberty records
# are longer; comment stripping needs no long inputs either.
max_len_of() {
  case "$1" in
    netlist_fuzz) echo 3072 ;;
    def_fuzz | liberty_fuzz | comment_strip_fuzz) echo 4096 ;;
    *) echo 65536 ;;
  esac
}

if [ $# -eq 0 ]; then
  set -- $(for source in fuzz/*_fuzz.cpp; do basename "$source" .cpp; done)
fi

targets=0
crashes=0
for target in "$@"; do
  # A target may be named without its "_fuzz" ending: netlist, def, liberty.
  if [ ! -x "$BUILD/fuzz/$target" ] && [ -x "$BUILD/fuzz/${target}_fuzz" ]; then
    target=${target}_fuzz
  fi
  if [ ! -x "$BUILD/fuzz/$target" ]; then
    echo "fuzz.sh: no fuzz target $target" >&2
    exit 2
  fi
  targets=$((targets + 1))
  corpus="$BUILD/corpus/$target"
  artifacts="$BUILD/crashes/$target"
  mkdir -p "$corpus" "$artifacts"
  stamp="$BUILD/$target.start"
  touch "$stamp"
  # Each seed as it is and with one more line end: the reader targets choose the syntax
  # by the input's length, so a seed starts out in both.
  while IFS= read -r seed; do
    name="$corpus/seed-$(tr / - <<< "$seed")"
    cp -n "$seed" "$name"
    [ -e "$name.nl" ] || { cat "$seed"; echo; } > "$name.nl"
  done < <(seed_inputs "$target")
  echo "== $target (${RUN_SECONDS} s on $CORES core(s))"
  # One process needs not reread the corpus it alone writes.
  mode=(-reload=0)
  if [ "$CORES" -gt 1 ]; then
    mode=(-fork="$CORES")
  fi
  "$BUILD/fuzz/$target" "$corpus" "${mode[@]}" -max_total_time="$RUN_SECONDS" -timeout=10 \
    -rss_limit_mb=2048 -max_len="$(max_len_of "$target")" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" > "$BUILD/$target.log" 2>&1 && status=0 || status=$?
  # The last status line: "#RUNS ... cov: C ft: F" (one process) or "#RUNS: cov: C ft: F"
  # (fork mode).
  line=$(grep -E '^#[0-9]+:?[[:space:]].*cov: [0-9]+ ft: [0-9]+' "$BUILD/$target.log" | tail -n 1 || true)
  runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<< "$line")
  cov=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' <<< "$line")
  ft=$(sed -n 's/.* ft: \([0-9]*\) .*/\1/p' <<< "$line")
  rate="?"
  if [ -n "$runs" ] && [ "$RUN_SECONDS" -gt 0 ]; then
    rate=$((runs / RUN_SECONDS / CORES))
  fi
  echo "   ${runs:-?} runs, $rate runs/s per core, cov ${cov:-?}, ft ${ft:-?}," \
    "corpus $(find "$corpus" -type f | wc -l) inputs"
  found=$(find "$artifacts" -type f -newer "$stamp" | wc -l)
  if [ "$found" -gt 0 ]; then
    echo "   $found crash input(s) in $artifacts (log: $BUILD/$target.log)"
  elif [ "$status" -ne 0 ]; then
    # A fuzzer that stops without an input to show (a worker that could not start) is
    # no clean run either.
    echo "   the fuzzer stopped with status $status (log: $BUILD/$target.log)"
    found=1
  fi
  crashes=$((crashes + found))
done

echo "$targets targets, $crashes crashes"
[ "$crashes" -eq 0 ]
