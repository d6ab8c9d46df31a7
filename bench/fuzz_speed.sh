#!/bin/bash
# Inputs per second of the listing fuzzer (fuzz/listing_fuzz.cpp) on one
# core, in the build of fuzz/run.sh (clang, RelWithDebInfo, libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer):
#   libFuzzer's own rate: exec/s as libFuzzer gives it at the end of
#            -runs=3000 -seed=1 from a fresh copy of the seed corpus that
#            fuzz/run.sh lays, TRIALS times (libFuzzer divides the runs by
#            the whole seconds since its start); the target is 1000;
#   replay   every input of the seed corpus that fuzz/run.sh lays, run REPS
#            times over in one process, inputs divided by wall seconds;
#   fuzzing  libFuzzer's own exec/s after SECONDS of fuzzing from that
#            corpus, with fuzz/run.sh's options for the target.
# libFuzzer runs one input at a time in one thread; taskset keeps the
# process on one core where it is installed.
#
# Usage: bench/fuzz_speed.sh
# Environment: FUZZ_BUILD_DIR (default build-fuzz), TRIALS (default 5),
# REPS (default 20), SECONDS_FUZZING (default 30).

set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
TRIALS=${TRIALS:-5}
REPS=${REPS:-20}
SECONDS_FUZZING=${SECONDS_FUZZING:-30}

FUZZ_BUILD_DIR=$BUILD_DIR FUZZ_SEED_ONLY=1 "$ROOT/fuzz/run.sh" 1 listing >/dev/null
fuzzer=$BUILD_DIR/fuzz/listing_fuzz
corpus=$BUILD_DIR/corpus/listing
one_core=()
command -v taskset >/dev/null && one_core=(taskset -c 0)

WORK=$(mktemp -d /tmp/mkmid_fuzz_speed.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# libFuzzer's own rate over 3,000 inputs from the seed corpus, one trial:
# "<exec/s> <seconds libFuzzer counted> <wall seconds>".
trial() {
    rm -rf "$WORK/trial" && cp -r "$corpus" "$WORK/trial"
    local start end
    start=$(date +%s%N)
    "${one_core[@]}" "$fuzzer" -runs=3000 -seed=1 "$WORK/trial" >"$WORK/trial.log" 2>&1
    end=$(date +%s%N)
    local rate seconds
    rate=$(sed -n 's/^#3000.*DONE.* exec\/s: \([0-9]*\).*/\1/p' "$WORK/trial.log")
    seconds=$(awk '/^Done 3000 runs in/ { print $5 }' "$WORK/trial.log")
    awk -v r="$rate" -v s="$seconds" -v ns=$((end - start)) 'BEGIN { printf "%s %s %.2f\n", r, s, ns / 1e9 }'
}
for ((i = 0; i < TRIALS; i++)); do
    trial >>"$WORK/trials"
done
own=$(awk '{ print $1 }' "$WORK/trials" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')

mapfile -t inputs < <(find "$corpus" -type f | sort)
start=$(date +%s%N)
"${one_core[@]}" "$fuzzer" -runs="$REPS" "${inputs[@]}" >/dev/null 2>&1
end=$(date +%s%N)
replay=$(awk -v n=$((${#inputs[@]} * REPS)) -v ns=$((end - start)) \
    'BEGIN { printf "%.0f", n / (ns / 1e9) }')

crashed=0
mkdir -p "$BUILD_DIR/artifacts"
cp -r "$corpus" "$WORK/corpus"
"${one_core[@]}" "$fuzzer" -max_total_time="$SECONDS_FUZZING" -timeout=10 -max_len=8192 \
    -entropic_scale_per_exec_time=1 -print_final_stats=1 \
    -artifact_prefix="$BUILD_DIR/artifacts/speed-" "$WORK/corpus" >"$WORK/log" 2>&1 || crashed=1
units=$(awk '/^stat::number_of_executed_units/ { print $2 }' "$WORK/log")
fuzzing=$(awk -v n="${units:-0}" -v s="$SECONDS_FUZZING" 'BEGIN { printf "%.0f", n / s }')

echo "listing fuzzer, one core; seed corpus ${#inputs[@]} inputs, $(du -cb "${inputs[@]}" | tail -1 | cut -f1) bytes"
echo "libFuzzer's own rate, -runs=3000 -seed=1, $TRIALS trials (exec/s, seconds it counted, wall seconds):"
sed 's/^/    /' "$WORK/trials"
printf '%-44s %8s\n' "libFuzzer's exec/s, median of the trials" "$own" \
    "replay of the seed corpus, $REPS times (inputs/s)" "$replay" \
    "fuzzing from it for ${SECONDS_FUZZING} s (executed units/s)" "$fuzzing"
[[ $crashed == 0 ]] ||
    echo "the fuzzing run stopped on a finding (its input in $BUILD_DIR/artifacts/): its rate counts the units run before it over ${SECONDS_FUZZING} s"
awk -v r="$own" 'BEGIN { exit !(r >= 1000) }' && echo "target >= 1000 exec/s (libFuzzer's own): met" ||
    echo "target >= 1000 exec/s (libFuzzer's own): MISSED"
