#!/bin/sh
# Makes a mid-size placed and routed design (10^4 cells, 2 * 10^3 feedthroughs on a
# 1.5 x 1.5 mm die) and its viewer data file, to see the DEF viewer at realistic
# density:
#
#   examples/make_mid_size_design.sh OUT_DIR [path/to/tavrin]
#
# It runs from the source tree (with build/tavrin) and from an installed tree
# (share/tavrin/examples, with bin/tavrin of the same prefix, else tavrin on PATH).
#
# Writes OUT_DIR/mid.def, the def-checks reports OUT_DIR/mid_report.{json,csv} and the
# viewer data file OUT_DIR/mid_viewer.json. In the window, pick OUT_DIR/mid.def as both
# the placed and the routed DEF in the "DEF Feedthrough Checker" tab.
set -e
out=${1:?usage: $0 OUT_DIR [path/to/tavrin]}
here=$(dirname "$0")
tavrin=${2:-}
if [ -z "$tavrin" ]; then
  for candidate in "$here/../build/tavrin" "$here/../../../bin/tavrin"; do
    if [ -x "$candidate" ]; then
      tavrin=$candidate
      break
    fi
  done
fi
tavrin=${tavrin:-tavrin}
mkdir -p "$out"
python3 "$here/../scripts/gen_def.py" "$out/mid.def" \
  --components 10000 --feedthroughs 2000 --die-um 1500
# def-checks exits with 1 when it flags something, which this design always does.
"$tavrin" def-checks "$out/mid.def" --routed "$out/mid.def" \
  --out-prefix "$out/mid_report" --viewer-json "$out/mid_viewer.json" >/dev/null || [ $? -eq 1 ]
echo "Wrote $out/mid.def, $out/mid_report.json, $out/mid_report.csv and $out/mid_viewer.json"
