#!/bin/bash
# Measures mklist against midicsv on the MIDI file of workload W1 (the
# 16 x 8191-event listing of make_workloads.py converted by mkmid_convert),
# which mklist lists in the plain form, and on W1 with one volume controller
# more, which it lists in the full form: the instructions each executes
# (callgrind, a count that does not depend on how busy the machine is), and
# mklist's peak memory.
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
# W1 with a volume controller at the start of its first channel's track: a
# plain listing would leave it out, so mklist writes the full form.
FULL=$WORK/w1-full.mid
"$PYTHON" - "$MIDI" "$FULL" <<'PY'
import struct, sys
raw = open(sys.argv[1], "rb").read()
pos, tracks = 14, []
while pos + 8 <= len(raw):
    tracks.append(pos)
    pos += 8 + struct.unpack(">I", raw[pos + 4:pos + 8])[0]
at = tracks[1]
length = struct.unpack(">I", raw[at + 4:at + 8])[0] + 4
out = raw[:at + 4] + struct.pack(">I", length) + b"\x00\xb0\x07\x64" + raw[at + 8:]
open(sys.argv[2], "wb").write(out)
PY

# Instructions executed by a command (words, no shell), its output thrown away.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        awk '/Collected :/ { print $4 }'
}

mklist_ir=$(instructions "$BUILD_DIR/mklist" "$MIDI" "$WORK/w1-list.txt")
midicsv_ir=$(instructions midicsv "$MIDI" "$WORK/w1.csv")
rss_kib=$(/usr/bin/time -v "$BUILD_DIR/mklist" "$MIDI" "$WORK/w1-list.txt" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }')
full_ir=$(instructions "$BUILD_DIR/mklist" "$FULL" "$WORK/w1-full.txt")
full_midicsv_ir=$(instructions midicsv "$FULL" "$WORK/w1-full.csv")
full_rss_kib=$(/usr/bin/time -v "$BUILD_DIR/mklist" "$FULL" "$WORK/w1-full.txt" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }')
grep -q ':head division' "$WORK/w1-full.txt" || die "W1 with a controller was not listed in the full form"
"$BUILD_DIR/bench/mkmid_convert" "$WORK/w1-list.txt" "$WORK/w1-again.mid" >/dev/null
same=$(cmp -s "$MIDI" "$WORK/w1-again.mid" && echo "identical" || echo "DIFFERENT")

echo "W1 MIDI file: $(stat -c %s "$MIDI") bytes, $(grep -c ':note\|:pgm \|:sus ' "$WORK/w1-list.txt") listing events"
printf '%-36s %14s\n' "mklist instructions" "$mklist_ir" "midicsv instructions" "$midicsv_ir"
ratio=$(awk -v a="$midicsv_ir" -v b="$mklist_ir" 'BEGIN { printf "%.2f", a / b }')
printf '%-36s %14s  (target >= 5)\n' "midicsv / mklist" "$ratio"
printf '%-36s %14s  (target < 8)\n' "mklist peak RSS (MiB)" "$(awk -v k="$rss_kib" 'BEGIN { printf "%.2f", k / 1024 }')"
echo "W1 rebuilt from mklist's listing: $same"
full_events=$(grep -c '^[0-9a-f]\{8\}: .*:' "$WORK/w1-full.txt")
echo "W1 with a controller, full form: $(stat -c %s "$FULL") bytes, $full_events event lines"
printf '%-36s %14s\n' "mklist instructions (full form)" "$full_ir" "midicsv instructions" "$full_midicsv_ir"
full_ratio=$(awk -v a="$full_midicsv_ir" -v b="$full_ir" 'BEGIN { printf "%.2f", a / b }')
printf '%-36s %14s  (target >= 5)\n' "midicsv / mklist (full form)" "$full_ratio"
printf '%-36s %14s  (target < 8)\n' "mklist peak RSS, full form (MiB)" \
    "$(awk -v k="$full_rss_kib" 'BEGIN { printf "%.2f", k / 1024 }')"
awk -v r="$ratio" -v k="$rss_kib" -v f="$full_ratio" -v g="$full_rss_kib" \
    'BEGIN { exit !(r >= 5 && k < 8 * 1024 && f >= 5 && g < 8 * 1024) }' || die "a target is missed"
