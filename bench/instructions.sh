#!/bin/bash
# Counts with callgrind the instructions of the shipped build (Release, with
# link-time optimisation, as -DMKMID_BENCH=ON builds it) on the workloads of
# make_workloads.py: a conversion of W1 and of W2 (mkmid --no-probe, every
# prompt answered empty), mkmid --check on W2 (reports to /dev/null), and
# the check's ratio to the conversion of W2; the conversion of W1 by
# mkmid_convert, the conversion without the probe and the prompts; and the
# full-form conversion of W1 (mkmid --full) with its ratio to the plain
# one; W2 as music (make_workloads.py --music) converted and checked, the
# check's ratio held to 1.5. A count does not depend on how busy the machine is.
#
# Usage: bench/instructions.sh
# Environment: BUILD_DIR (default build-bench beside this folder);
# BASE_BUILD, the build folder of another checkout built the same way,
# whose counts are given beside and compared (a conversion within 2%).

set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
BASE_BUILD=${BASE_BUILD:-}
PYTHON=$(command -v /usr/bin/python3 || command -v python3)

command -v valgrind >/dev/null || { echo "valgrind missing (apt-get install valgrind)" >&2; exit 1; }
if [[ ! -f $BUILD_DIR/CMakeCache.txt ]] || ! grep -q '^MKMID_BENCH:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DMKMID_BENCH=ON \
        -DMKMID_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --target mkmid mkmid_convert -j8 >/dev/null

WORK=$(mktemp -d /tmp/mkmid_instructions.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
"$PYTHON" "$ROOT/bench/make_workloads.py" "$WORK" >/dev/null
# W2 as music, every note off ending its note, in a folder of its own so that
# its path is as long as W2's.
mkdir "$WORK/m"
"$PYTHON" "$ROOT/bench/make_workloads.py" --music "$WORK/m" >/dev/null

# Instructions executed by a command (words, no shell), its output thrown
# away; the check's exit code 1 (it reported) does not end the script.
instructions() {
    { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null </dev/null || true; } |
        awk '/Collected :/ { print $4 }'
}

# The seven counts of one build, one a line: W1, W2, check W2, W1 by
# mkmid_convert, W1 --full, and W2 as music converted and checked.
counts() {
    local mkmid=$1/mkmid
    rm -f "$WORK/out.mid"
    instructions "$mkmid" --no-probe "$WORK/w1.txt" "$WORK/out.mid"
    rm -f "$WORK/out.mid"
    instructions "$mkmid" --no-probe "$WORK/w2.txt" "$WORK/out.mid"
    instructions "$mkmid" --check "$WORK/w2.txt"
    rm -f "$WORK/out.mid"
    instructions "$1/bench/mkmid_convert" "$WORK/w1.txt" "$WORK/out.mid"
    rm -f "$WORK/out.mid"
    instructions "$mkmid" --no-probe --full "$WORK/w1.txt" "$WORK/out.mid"
    rm -f "$WORK/out.mid"
    instructions "$mkmid" --no-probe "$WORK/m/w2.txt" "$WORK/out.mid"
    instructions "$mkmid" --check "$WORK/m/w2.txt"
}

mapfile -t now < <(counts "$BUILD_DIR")
names=("conversion W1" "conversion W2" "--check W2" "mkmid_convert W1" "W1 --full"
    "music W2" "--check music W2")
if [[ -n $BASE_BUILD ]]; then
    mapfile -t base < <(counts "$BASE_BUILD")
    printf '%-16s %14s %14s %8s\n' "" "base" "this build" "change"
    for i in 0 1 2 3 4 5 6; do
        printf '%-16s %14s %14s %7s%%\n' "${names[$i]}" "${base[$i]}" "${now[$i]}" \
            "$(awk -v a="${now[$i]}" -v b="${base[$i]}" 'BEGIN { printf "%+.1f", (a - b) * 100 / b }')"
    done
else
    for i in 0 1 2 3 4 5 6; do
        printf '%-16s %14s\n' "${names[$i]}" "${now[$i]}"
    done
fi
ratio=$(awk -v a="${now[2]}" -v b="${now[1]}" 'BEGIN { printf "%.2f", a / b }')
printf '%-16s %14s\n' "check / conv. W2" "$ratio"
ratio=$(awk -v a="${now[6]}" -v b="${now[5]}" 'BEGIN { printf "%.3f", a / b }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.5) ? "met" : "MISSED" }')
printf '%-16s %14s  target <= 1.5  %s\n' "check / music W2" "$ratio" "$verdict"
convert=$(awk -v n="${now[3]}" 'BEGIN { print (n <= 64000000) ? "met" : "MISSED" }')
printf '%-16s %14s  target <= 64.0 M  %s\n' "mkmid_convert W1" "${now[3]}" "$convert"
ratio=$(awk -v a="${now[4]}" -v b="${now[0]}" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.3) ? "met" : "MISSED" }')
printf '%-16s %14s  target <= 1.3  %s\n' "full / plain W1" "$ratio" "$verdict"
