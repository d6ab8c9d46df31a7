#!/bin/bash
# The piano roll of the 16-channel workload W1 of make_workloads.py: the
# picture's size, and the time headless Chromium takes to open it and take
# a screenshot of a 1920 x 1080 window, against the same for W1 with a
# finding on every line (each channel written 16 above its number, which
# the check reports and plays on channel 1), for the bundled example's
# small picture (most of which is Chromium's own start) and for the
# million lines of W2.
#
# Usage: bench/roll_size.sh
# Environment: REPS (runs each, default 5), BUILD_DIR (default build-bench
# beside this folder).

set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
REPS=${REPS:-5}
PYTHON=$(command -v /usr/bin/python3 || command -v python3)

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DMKMID_BENCH=ON \
    -DMKMID_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target mkmid -j2 >/dev/null

WORK=$(mktemp -d /tmp/mkmid_roll_size.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
"$PYTHON" "$ROOT/bench/make_workloads.py" "$WORK" --only w1,w2 >/dev/null
# W1 with every event line's channel out of range.
"$PYTHON" - "$WORK/w1.txt" "$WORK/w1f.txt" <<'EOF_PY'
import re, sys
with open(sys.argv[1], newline="") as source, open(sys.argv[2], "w", newline="") as out:
    for line in source:
        m = re.search(r":(?=note|pgm|sus)", line)
        if m and not line.startswith(";"):
            at = m.start()
            line = line[:at - 2] + "%2d" % (int(line[at - 2:at]) + 16) + line[at:]
        out.write(line)
EOF_PY
echo "W1 with a finding on every line: $("$BUILD_DIR/mkmid" --check "$WORK/w1f.txt" | wc -l) reports"
for w in w1 w1f w2; do
    "$BUILD_DIR/mkmid" --roll "$WORK/$w.txt" "$WORK/$w.svg" >/dev/null
done
"$BUILD_DIR/mkmid" --roll "$ROOT/examples/prelude.txt" "$WORK/prelude.svg" >/dev/null

sandbox=()
[[ $(id -u) == 0 ]] && sandbox=(--no-sandbox)
# Wall time in milliseconds of Chromium opening the picture, headless.
open_ms() {
    local profile start end
    profile=$(mktemp -d "$WORK/profile.XXXXXX")
    start=$(date +%s%N)
    chromium --headless --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        "${sandbox[@]}" --user-data-dir="$profile" --screenshot="$WORK/shot.png" \
        --window-size=1920,1080 "file://$1" >/dev/null 2>&1
    end=$(date +%s%N)
    rm -rf "$profile"
    echo $(((end - start) / 1000000))
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for ((i = 0; i < REPS; i++)); do
    open_ms "$WORK/w1.svg" >>"$WORK/w1.times"
    open_ms "$WORK/w1f.svg" >>"$WORK/w1f.times"
    open_ms "$WORK/prelude.svg" >>"$WORK/prelude.times"
    open_ms "$WORK/w2.svg" >>"$WORK/w2.times"
done
size=$(stat -c %s "$WORK/w1.svg")
w1=$(median <"$WORK/w1.times")
echo "W1's picture: $size bytes ($(awk -v s="$size" 'BEGIN { printf "%.2f", s / 1048576 }') MiB), target under 5 MB: $( ((size < 5000000)) && echo met || echo MISSED)"
echo "opened by headless Chromium, medians of $REPS runs:"
echo "  W1's picture           $w1 ms, target under 2000 ms: $( ((w1 < 2000)) && echo met || echo MISSED)"
w1f=$(median <"$WORK/w1f.times")
fsize=$(stat -c %s "$WORK/w1f.svg")
echo "  W1, a finding a line   $w1f ms ($fsize bytes), targets under 2000 ms and 5 MB: $( ((w1f < 2000 && fsize < 5000000)) && echo met || echo MISSED)"
echo "  the example's picture  $(median <"$WORK/prelude.times") ms"
echo "  W2's picture           $(median <"$WORK/w2.times") ms ($(stat -c %s "$WORK/w2.svg") bytes)"
