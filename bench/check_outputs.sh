#!/bin/bash
# Compares what the check says with two builds, byte for byte: the reports
# (standard output and error) and exit codes of mkmid --check, the
# refusals of mkmid --strict with its MIDI file, and the picture of
# mkmid --roll, each plain, with --grid, with --full and with both, and each
# with no option, -f0 and -t90. The listings: W1, W2 and W2 as music
# (make_workloads.py), the bundled example, the end-to-end tests' edited
# examples and the fuzzers' listing seeds. Both builds read the same paths,
# as every report starts with the listing's path.
#
# Usage: bench/check_outputs.sh <base build folder> [<build folder>]
# The build folders hold mkmid (a folder of scripts/test or of
# instructions.sh). Exits 1 and names the runs that differ.

set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BASE=${1:?usage: bench/check_outputs.sh <base build folder> [<build folder>]}
BUILD=${2:-$ROOT/build}
PYTHON=$(command -v /usr/bin/python3 || command -v python3)

WORK=$(mktemp -d /tmp/mkmid_check_outputs.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in" "$WORK/music" "$WORK/base" "$WORK/now"
"$PYTHON" "$ROOT/bench/make_workloads.py" "$WORK/in" >/dev/null
"$PYTHON" "$ROOT/bench/make_workloads.py" --music "$WORK/music" >/dev/null
cp "$WORK/music/w2.txt" "$WORK/in/w2-music.txt"
rm -f "$WORK/in"/*.csv
cp "$ROOT/examples/prelude.txt" "$ROOT"/tests/e2e/fixtures/*.txt "$WORK/in/"
for file in "$ROOT"/fuzz/corpus/*/*.txt; do
    cp "$file" "$WORK/in/$(basename "$(dirname "$file")")-$(basename "$file")"
done

# Every run of one build, its outputs in folder $2.
runs() {
    local mkmid=$1/mkmid out=$2 n=0
    for listing in "$WORK"/in/*.txt; do
        for flags in "" "--grid" "--full" "--grid --full"; do
            for option in "" "-f0" "-t90"; do
                n=$((n + 1))
                # shellcheck disable=SC2086 # the flags are words
                { "$mkmid" --no-probe $flags --check "$listing" $option \
                    >"$out/$n.check.out" 2>"$out/$n.check.err" </dev/null || echo "exit $?"; } \
                    >"$out/$n.check.code"
                rm -f "$WORK/out.mid" "$WORK/out.svg"
                # shellcheck disable=SC2086
                { "$mkmid" --no-probe $flags --strict "$listing" "$WORK/out.mid" $option \
                    >"$out/$n.strict.out" 2>"$out/$n.strict.err" </dev/null || echo "exit $?"; } \
                    >"$out/$n.strict.code"
                [[ -f $WORK/out.mid ]] && mv "$WORK/out.mid" "$out/$n.strict.mid"
                # shellcheck disable=SC2086
                { "$mkmid" --no-probe $flags --roll "$listing" "$WORK/out.svg" $option \
                    >"$out/$n.roll.out" 2>"$out/$n.roll.err" </dev/null || echo "exit $?"; } \
                    >"$out/$n.roll.code"
                [[ -f $WORK/out.svg ]] && mv "$WORK/out.svg" "$out/$n.roll.svg"
                echo "$(basename "$listing") [$flags] [$option]" >"$out/$n.name"
            done
        done
    done
}

runs "$BASE" "$WORK/base"
runs "$BUILD" "$WORK/now"
compared=$(find "$WORK/now" -type f ! -name '*.name' | wc -l)
if ! diff -rq "$WORK/base" "$WORK/now" >"$WORK/diff"; then
    sed -n 's|.*/now/\([0-9]*\)\..*|\1|p' "$WORK/diff" | sort -un | while read -r n; do
        echo "differs: $(cat "$WORK/now/$n.name")"
    done
    exit 1
fi
echo "the same: $compared outputs of $(find "$WORK/now" -name '*.name' | wc -l) runs"
