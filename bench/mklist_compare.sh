#!/bin/bash
# Measures mklist against midicsv on the MIDI file of workload W1 (the
# 16 x 8191-event listing of make_workloads.py converted by mkmid_convert):
# the instructions each executes (callgrind, a count that does not depend
# on how busy the machine is), and mklist's peak memory.
#
# Usage: bench/mklist_compare.sh
# Environment: BUILD_DIR (default build-bench beside this folder), KEEP=1
# keeps the workload folder.

set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
PYTHON=$(command -v /usr/bin/python3 || command -v python3)

die() {
    echo "mklist_compare.sh: $*" >&2
    exit 1
}

command -v midicsv >/dev/null || die "midicsv missing (apt-get install midicsv)"
command -v valgrind >/dev/null || die "valgrind missing (apt-get install valgrind)"
[[ -x /usr/bin/time ]] || die "/usr/bin/time missing (apt-get install time)"

if [[ ! -f $BUILD_DIR/CMakeCache.txt ]] || ! grep -q '^MKMID_BENCH:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DMKMID_BENCH=ON \
        -DMKMID_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --target mkmid_convert mklist -j8 >/dev/null || die "the build failed"

WORK=$(mktemp -d)
[[ ${KEEP:-} == 1 ]] || trap 'rm -rf "$WORK"' EXIT
"$PYTHON" "$ROOT/bench/make_workloads.py" "$WORK" --only w1 >/dev/null
"$BUILD_DIR/bench/mkmid_convert" "$WORK/w1.txt" "$WORK/w1.mid" >/dev/null
MIDI=$WORK/w1.mid

# Instructions executed by a command (words, no shell), its output thrown away.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        awk '/Collected :/ { print $4 }'
}

mklist_ir=$(instructions "$BUILD_DIR/mklist" "$MIDI" "$WORK/w1-list.txt")
midicsv_ir=$(instructions midicsv "$MIDI" "$WORK/w1.csv")
rss_kib=$(/usr/bin/time -v "$BUILD_DIR/mklist" "$MIDI" "$WORK/w1-list.txt" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }')
"$BUILD_DIR/bench/mkmid_convert" "$WORK/w1-list.txt" "$WORK/w1-again.mid" >/dev/null
same=$(cmp -s "$MIDI" "$WORK/w1-again.mid" && echo "identical" || echo "DIFFERENT")

echo "W1 MIDI file: $(stat -c %s "$MIDI") bytes, $(grep -c ':note\|:pgm \|:sus ' "$WORK/w1-list.txt") listing events"
printf '%-36s %14s\n' "mklist instructions" "$mklist_ir" "midicsv instructions" "$midicsv_ir"
ratio=$(awk -v a="$midicsv_ir" -v b="$mklist_ir" 'BEGIN { printf "%.2f", a / b }')
printf '%-36s %14s  (target >= 5)\n' "midicsv / mklist" "$ratio"
printf '%-36s %14s  (target < 8)\n' "mklist peak RSS (MiB)" "$(awk -v k="$rss_kib" 'BEGIN { printf "%.2f", k / 1024 }')"
echo "W1 rebuilt from mklist's listing: $same"
awk -v r="$ratio" -v k="$rss_kib" 'BEGIN { exit !(r >= 5 && k < 8 * 1024) }' || die "a target is missed"
