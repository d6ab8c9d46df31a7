#!/bin/bash
# Times the conversion of mkmid (mkmid_convert: reader, decoder, event store
# and writer, without the interface probe and the prompts) and the shipped
# mkmid with --no-probe (answers from /dev/null, so every prompt gets an
# empty answer) against csvmidi on the same events, and against the I/O
# floor (cat, wc -l), on the workloads of make_workloads.py; times the
# shipped mkmid --no-probe on the bundled example with its answers; measures
# mkmid_convert's peak memory.
# The MIDI file of the previous run is removed before each timed run (and
# outside its time), so that every run creates its file: replacing a file of
# the same name would add the file system's cost of truncating the old one,
# which varies from run to run and is not the converter's work. The
# commands are timed in turns, two runs each, so that a busy spell of a
# shared machine does not fall on one command alone.
#
# Usage: bench/compare.sh
# Environment: REPS (runs per command, rounded up to even; default 10), BUILD_DIR (default
# build-bench beside this folder), KEEP=1 keeps the workload folder,
# TIMER=plain times with a plain loop even when hyperfine is installed.

set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
REPS=${REPS:-10}
PYTHON=$(command -v /usr/bin/python3 || command -v python3)
EXTRA_CXX_FLAGS=${EXTRA_CXX_FLAGS:-}

die() {
    echo "compare.sh: $*" >&2
    exit 1
}

build() {
    if [[ ! -f $BUILD_DIR/CMakeCache.txt ]] || ! grep -q '^MKMID_BENCH:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DMKMID_BENCH=ON \
            -DMKMID_TESTS=OFF "-DCMAKE_CXX_FLAGS=$EXTRA_CXX_FLAGS" >/dev/null
    fi
    cmake --build "$BUILD_DIR" --target mkmid mkmid_convert -j8 >/dev/null ||
        die "the build failed"
    CONVERT=$BUILD_DIR/bench/mkmid_convert
    MKMID=$BUILD_DIR/mkmid
    [[ -x $CONVERT ]] || die "no $CONVERT"
    [[ -x $MKMID ]] || die "no $MKMID"
}

check_tools() {
    command -v csvmidi >/dev/null || die "csvmidi missing (apt-get install midicsv)"
    [[ -x /usr/bin/time ]] || die "/usr/bin/time missing (apt-get install time)"
}

# Median of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END { printf "%.3f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

use_hyperfine() {
    [[ ${TIMER:-} != plain ]] && command -v hyperfine >/dev/null
}

# Wall times in milliseconds, one per line, of a number of runs of a
# command (words, no shell), its standard output thrown away and its
# standard input read from $INPUT (default /dev/null). The second argument
# is the file the command writes, removed before each run, or - for none.
sample_ms() {
    local runs=$1 out=$2 input=${INPUT:-/dev/null}
    shift 2
    [[ $out == - ]] && out=$WORK/none
    if use_hyperfine; then
        local json=$WORK/hyperfine.json command
        command=$(printf '%q ' "$@")
        # Without a shell hyperfine gives the command no input; with one it
        # subtracts the shell's own start.
        local how=(-N -- "$command")
        [[ $input != /dev/null ]] && how=(-- "$command < $(printf '%q' "$input")")
        hyperfine --warmup 1 --runs "$runs" --output=null --export-json "$json" \
            --prepare "rm -f $(printf '%q' "$out")" "${how[@]}" >/dev/null 2>&1 ||
            die "hyperfine failed on: $*"
        "$PYTHON" -c 'import json,sys
for t in json.load(open(sys.argv[1]))["results"][0]["times"]: print("%.3f" % (t * 1000))' "$json"
    else
        "$@" >/dev/null <"$input"
        for ((i = 0; i < runs; i++)); do
            local start end
            rm -f "$out"
            start=$(date +%s%N)
            "$@" >/dev/null <"$input"
            end=$(date +%s%N)
            awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1000000 }'
        done
    fi
}

# Peak resident memory in KiB of a command.
peak_rss_kib() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

verdict() {  # value op target
    awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN {
        ok = (op == ">=") ? v >= t : (op == "<=") ? v <= t : v < t
        print ok ? "met" : "MISSED" }'
}

row() {
    printf '%-4s %-22s %12s\n' "$@"
}

main() {
    check_tools
    build
    WORK=$(mktemp -d /tmp/mkmid_compare.XXXXXX)
    [[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$WORK"' EXIT
    "$PYTHON" "$ROOT/bench/make_workloads.py" "$WORK" >/dev/null
    sync  # no write-back of the fresh workloads while timing
    local timer=plain-loop
    use_hyperfine && timer=hyperfine

    # The commands take turns, two runs at a time, so that a busy spell of
    # the machine falls on all of them rather than on one command's runs.
    declare -A t rss
    local round rounds=$(((REPS + 1) / 2))
    for w in w1 w2; do
        local txt=$WORK/$w.txt csv=$WORK/$w.csv times=$WORK/$w
        for ((round = 0; round < rounds; round++)); do
            sample_ms 2 "$WORK/$w.mkmid.mid" "$CONVERT" "$txt" "$WORK/$w.mkmid.mid" >>"$times.mkmid"
            sample_ms 2 "$WORK/$w.shipped.mid" "$MKMID" --no-probe "$txt" "$WORK/$w.shipped.mid" \
                >>"$times.shipped"
            sample_ms 2 "$WORK/$w.csvmidi.mid" csvmidi "$csv" "$WORK/$w.csvmidi.mid" >>"$times.csvmidi"
            sample_ms 2 - cat "$txt" >>"$times.cat"
            sample_ms 2 - wc -l "$txt" >>"$times.wc"
        done
        for c in mkmid shipped csvmidi cat wc; do
            t[$w.$c]=$(median <"$times.$c")
        done
        rss[$w]=$(peak_rss_kib "$CONVERT" "$txt" "$WORK/$w.mkmid.mid")
        rss[$w.csvmidi]=$(peak_rss_kib csvmidi "$csv" "$WORK/$w.csvmidi.mid")
    done
    local example=$ROOT/examples/prelude.txt
    INPUT=$ROOT/examples/prelude.answers sample_ms "$((2 * rounds))" "$WORK/prelude.mid" \
        "$MKMID" --no-probe "$example" "$WORK/prelude.mid" >"$WORK/example"
    t[example]=$(median <"$WORK/example")
    local same="differ" shipped="differ"
    cmp -s "$WORK/w1.mkmid.mid" "$WORK/w1.csvmidi.mid" && same="identical"
    cmp -s "$WORK/w1.shipped.mid" "$WORK/w1.mkmid.mid" && shipped="identical"

    echo "Medians of $((2 * rounds)) runs each, taken in turns ($timer), warm page cache; listing W1 $(stat -c %s "$WORK/w1.txt") bytes, W2 $(stat -c %s "$WORK/w2.txt") bytes"
    row "load" "command" "median ms"
    for w in w1 w2; do
        local W=${w^^}
        row "$W" "mkmid_convert" "${t[$w.mkmid]}"
        row "$W" "mkmid --no-probe" "${t[$w.shipped]}"
        row "$W" "csvmidi" "${t[$w.csvmidi]}"
        row "$W" "cat listing" "${t[$w.cat]}"
        row "$W" "wc -l listing" "${t[$w.wc]}"
    done
    row "ex." "mkmid --no-probe" "${t[example]}"
    echo
    echo "ex.: examples/prelude.txt ($(stat -c %s "$example") bytes) with examples/prelude.answers"
    echo "W1 MIDI files of mkmid_convert and csvmidi: $same"
    echo "W1 MIDI files of mkmid --no-probe and mkmid_convert: $shipped"
    echo "W2 MIDI file sizes: mkmid_convert $(stat -c %s "$WORK/w2.mkmid.mid") (newest 8191 events per channel), csvmidi $(stat -c %s "$WORK/w2.csvmidi.mid") (all events)"
    echo
    local r1 r2 r3 r4 m1 m2
    r1=$(ratio "${t[w1.csvmidi]}" "${t[w1.mkmid]}")
    r4=$(ratio "${t[w1.csvmidi]}" "${t[w1.shipped]}")
    r2=$(ratio "${t[w1.mkmid]}" "${t[w1.wc]}")
    r3=$(ratio "${t[w2.mkmid]}" "${t[w2.wc]}")
    m1=$(awk -v k="${rss[w1]}" 'BEGIN { printf "%.2f", k / 1024 }')
    m2=$(awk -v k="${rss[w2]}" 'BEGIN { printf "%.2f", k / 1024 }')
    printf '%-34s %9s  %-10s %s\n' "ratio / figure" "value" "target" "verdict"
    printf '%-34s %9s  %-10s %s\n' "W1 csvmidi / mkmid_convert" "$r1" ">= 5" "$(verdict "$r1" ">=" 5)"
    printf '%-34s %9s  %-10s %s\n' "W1 csvmidi / mkmid --no-probe" "$r4" ">= 5" "$(verdict "$r4" ">=" 5)"
    printf '%-34s %9s  %-10s %s\n' "ex. mkmid --no-probe (ms)" "${t[example]}" "< 100" "$(verdict "${t[example]}" "<" 100)"
    printf '%-34s %9s  %-10s %s\n' "W1 mkmid_convert / wc -l" "$r2" "<= 3" "$(verdict "$r2" "<=" 3)"
    printf '%-34s %9s  %-10s %s\n' "W2 mkmid_convert / wc -l" "$r3" "<= 3" "$(verdict "$r3" "<=" 3)"
    printf '%-34s %9s  %-10s %s\n' "W1 mkmid_convert peak RSS (MiB)" "$m1" "< 8" "$(verdict "$m1" "<" 8)"
    printf '%-34s %9s  %-10s %s\n' "W2 mkmid_convert peak RSS (MiB)" "$m2" "< 8" "$(verdict "$m2" "<" 8)"
    printf '%-34s %9s\n' "W1 csvmidi peak RSS (MiB)" "$(awk -v k="${rss[w1.csvmidi]}" 'BEGIN { printf "%.2f", k / 1024 }')"
    printf '%-34s %9s\n' "W2 csvmidi peak RSS (MiB)" "$(awk -v k="${rss[w2.csvmidi]}" 'BEGIN { printf "%.2f", k / 1024 }')"
    [[ ${KEEP:-0} == 1 ]] && echo "workloads kept in $WORK"
    return 0
}

main "$@"
