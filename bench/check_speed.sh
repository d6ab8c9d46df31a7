#!/bin/bash
# Times `mkmid --check` against mkmid_convert (the conversion without the
# interface probe and the prompts) on the 1,000,000-line workload W2 of
# make_workloads.py, and gives their ratio. The two commands take turns, one
# run each, so that a busy spell of a shared machine falls on both.
#
# Usage: bench/check_speed.sh
# Environment: REPS (runs per command, default 10), BUILD_DIR (default
# build-bench beside this folder).

set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
REPS=${REPS:-10}
PYTHON=$(command -v /usr/bin/python3 || command -v python3)

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DMKMID_BENCH=ON \
    -DMKMID_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target mkmid mkmid_convert -j2 >/dev/null

WORK=$(mktemp -d /tmp/mkmid_check_speed.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
"$PYTHON" "$ROOT/bench/make_workloads.py" "$WORK" >/dev/null
listing=$WORK/w2.txt

# Wall time of one run in milliseconds, its output thrown away.
time_ms() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null || [[ $? -le 1 ]]  # the check ends with 1 when it reports
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1000000 }'
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { printf "%.3f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

"$BUILD_DIR/mkmid" --check "$listing" >/dev/null || true  # warm the page cache
for ((i = 0; i < REPS; i++)); do
    rm -f "$WORK/w2.mid"
    time_ms "$BUILD_DIR/bench/mkmid_convert" "$listing" "$WORK/w2.mid" >>"$WORK/convert"
    time_ms "$BUILD_DIR/mkmid" --check "$listing" >>"$WORK/check"
done
convert=$(median <"$WORK/convert")
check=$(median <"$WORK/check")
ratio=$(awk -v a="$check" -v b="$convert" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.5) ? "met" : "MISSED" }')
echo "W2 ($(stat -c %s "$listing") bytes), medians of $REPS runs each"
printf '%-28s %10s\n' "mkmid_convert (ms)" "$convert" "mkmid --check (ms)" "$check"
printf '%-28s %10s  target <= 1.5  %s\n' "check / conversion" "$ratio" "$verdict"
