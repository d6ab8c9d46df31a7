#!/bin/bash
# How the piano roll grows with the song: N notes stacked on one key of one
# channel through `mkmid --roll` (beside `mkmid --check` of the same
# listing, which reads it the same way), and 5 N one-note tracks through
# `mklist --roll` (beside mklist's listing of the same file), for N and
# 2 N. Time that grows linearly doubles from N to 2 N.
#
# Usage: bench/roll_scale.sh
# Environment: N (default 100000), REPS (runs each, default 3), BUILD_DIR
# (default build-bench beside this folder).

set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
REPS=${REPS:-3}
N=${N:-100000}
PYTHON=$(command -v /usr/bin/python3 || command -v python3)

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DMKMID_BENCH=ON \
    -DMKMID_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target mkmid mklist -j2 >/dev/null

WORK=$(mktemp -d /tmp/mkmid_roll_scale.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/n" "$WORK/2n"
"$PYTHON" "$ROOT/bench/roll_scale.py" "$WORK/n" "$N"
"$PYTHON" "$ROOT/bench/roll_scale.py" "$WORK/2n" $((2 * N))

# The median wall time in seconds of REPS runs of a command.
seconds() {
    local times=()
    for ((i = 0; i < REPS; i++)); do
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s%N)
        times+=($(((end - start) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] / 1000 }'
}

cd "$WORK"
printf '%-36s %10s %10s\n' "" "N=$N" "2N"
row() {
    local label=$1
    shift
    printf '%-36s %9ss %9ss\n' "$label" "$(cd n && seconds "$@")" "$(cd 2n && seconds "$@")"
}
row "mkmid --check, stacked notes" "$BUILD_DIR/mkmid" --check stacked.txt
row "mkmid --roll, stacked notes" "$BUILD_DIR/mkmid" --roll stacked.txt stacked.svg
row "mklist, 5 N one-note tracks" "$BUILD_DIR/mklist" tracks.mid tracks.txt tracks.answers
row "mklist --roll, 5 N one-note tracks" "$BUILD_DIR/mklist" --roll tracks.mid tracks.svg
