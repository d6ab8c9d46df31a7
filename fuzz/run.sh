#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ and runs each for a while from
# a fresh seed corpus. Exits non-zero when a target finds a crash or breaks
# one of its rules; the input that did it is kept in build-fuzz/artifacts/.
#   fuzz/run.sh [seconds per target, default 45] [target...]
# With FUZZ_SEED_ONLY=1 it builds and lays the seed corpora only.
# Needs clang++ with its libFuzzer runtime (Debian: clang, libclang-rt-dev).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-45}
shift || true
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    targets=(listing full_listing parse_integer receive_queue console_line midi_reader roll diff)
fi
build=${FUZZ_BUILD_DIR:-build-fuzz}
corpus=$build/corpus
artifacts=$build/artifacts
logs=$build/logs

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DMKMID_FUZZ=ON -DMKMID_TESTS=OFF \
    -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

# seed <target> <name> <bytes as printf format>
seed() {
    printf -- "$3" >"$corpus/$1/$2"
}

# A listing seed: four bytes of settings (see listing_fuzz.cpp), the answers,
# then the listing file.
listing_seed() {
    local name=$1 settings=$2 answers=$3 file=$4
    local length
    length=$(printf '%s' "$answers" | wc -c)
    {
        printf "$settings"
        printf "\\x$(printf '%02x' "$length")"
        printf '%s' "$answers"
        cat "$file"
    } >"$corpus/listing/$name"
}

seed_listing() {
    local split=$build/prelude-parts
    rm -rf "$split" && mkdir -p "$split"
    split -l 40 -d examples/prelude.txt "$split/part"
    local answers
    answers=$(cat examples/prelude.answers)$'\n'
    listing_seed prelude-f1 '\x01\x00\x00' "$answers" "$split/part00"
    for part in "$split"/part*; do
        listing_seed "prelude-$(basename "$part")" '\x00\x00\x00' "" "$part"
    done
    for file in fuzz/corpus/listing/*.txt; do
        local name
        name=$(basename "$file" .txt)
        listing_seed "$name-f1" '\x01\x00\x00' "" "$file"
        listing_seed "$name-f0-slow-jitter" '\x02\x0a\x00' "" "$file"
        listing_seed "$name-f1-bytewise-typed" '\x91\x00\x00' $'Demo\r\nKeys\x08\x08ys\r\n' "$file"
    done
    listing_seed song-ring-f0 '\x00\x00\xff' "" fuzz/corpus/listing/song.txt
    listing_seed fields-thrice '\x01\x00\xfe' "" fuzz/corpus/listing/fields.txt
}

# A full-form seed: two bytes of settings (see full_listing_fuzz.cpp), then
# the listing.
seed_full_listing() {
    local file name
    for file in fuzz/corpus/full/*.txt examples/prelude.txt fuzz/corpus/listing/*.txt; do
        name=$(basename "$file" .txt)
        { printf '\x01\x00'; cat "$file"; } >"$corpus/full_listing/$name-f1"
        { printf '\x00\x00'; cat "$file"; } >"$corpus/full_listing/$name-f0"
        { printf '\x13\x01'; cat "$file"; } >"$corpus/full_listing/$name-f1-bytewise-jitter"
    done
}

seed_parse_integer() {
    local i=0
    for text in '12' '  12' '12 ' '' '   ' '-5' '- 5' '+' '$ff' '-$10' '$FFFFFFFF' \
        '$100000000' '2147483647' '2147483648' '-2147483648' '1.5' '12a' '\t5' '007' \
        '65536' '-$80000000' '$'; do
        seed parse_integer "text$((i++))" "$text"
    done
}

seed_receive_queue() {
    seed receive_queue small '\x00\x41\x00\xff\x81\x01\xe2\x81\x01\xff\xe3'
    seed receive_queue fill '\xdf\x07\xdf\x07\xdf\x07\xdf\x07\xdf\x07\xdf\x07\xdf\x07\xdf\x07\x81\x01\xe2\xff'
}

seed_console_line() {
    seed console_line piped '\x00title\r\nname\n\rlast'
    seed console_line typed '\x01hello\x08\x08p!\r\x04\x06\r\x1b[A\x1bOP\x01x\x1b\r'
    seed console_line paused '\x07ab\x1b\x00x\x01y\r\n\x13\r'
    seed console_line long "\\x01$(printf 'a%.0s' {1..130})\\r$(printf 'b%.0s' {1..130})\\n"
}

# MIDI files: format 0 with a tempo, format 1 with texts and names on two
# channels, SMPTE timing, a RIFF RMID wrapper, and damage: a track cut
# short, stray system messages, events after End of Track, a runaway chunk
# length before a track, format 2.
seed_midi_reader() {
    local head0='MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60'
    local track0='MTrk\x00\x00\x00\x13\x00\xff\x51\x03\x07\xa1\x00\x00\x90\x3c\x40\x10\x80\x3c\x40\x00\xff\x2f\x00'
    seed midi_reader format0 "$head0$track0"
    seed midi_reader format1 'MThd\x00\x00\x00\x06\x00\x01\x00\x03\x01\xe0MTrk\x00\x00\x00\x1a\x00\xff\x01\x04Demo\x00\xff\x51\x03\x07\xa1\x20\x83\x60\xff\x51\x03\x0f\x42\x40\x00\xff\x2f\x00MTrk\x00\x00\x00\x19\x00\xff\x04\x04Keys\x00\xc0\x05\x00\x90\x3c\x7f\x81\x00\xb0\x40\x50\x00\xe0\x00\x40\x00\xff\x2f\x00MTrk\x00\x00\x00\x0d\x00\xff\x03\x02Dr\x00\x99\x24\x64\x00\xff\x2f\x00'
    seed midi_reader smpte 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\xe7\x28MTrk\x00\x00\x00\x0c\x00\x90\x3c\x40\x83\x00\x80\x3c\x00\x00\xff\x2f\x00'
    seed midi_reader rmid "RIFF\x2e\x00\x00\x00RMIDdata\x29\x00\x00\x00$head0$track0\x00"
    seed midi_reader damaged "$head0"'MTrk\x00\x00\x01\x00\x00\x90\x3c\x40\x81\x81\x81\x81'
    seed midi_reader stray "$head0"'MTrk\x00\x00\x00\x18\x00\xf2\x01\x02\x00\x90\x3c\x40\x00\xf8\x10\x3c\x00\x00\xf1\x05\x00\xff\x2f\x00'
    seed midi_reader afterEnd "$head0"'MTrk\x00\x00\x00\x10\x00\x90\x3c\x40\x00\xff\x2f\x00\x10\x80\x3c\x40\x00\xff\x2f\x00'
    seed midi_reader runaway 'MThd\x00\x00\x00\x06\x00\x01\x00\x01\x00\x60XYZZ\xff\xff\xff\xff\x01'"$track0"'\x00\x00'
    seed midi_reader format2 'MThd\x00\x00\x00\x06\x00\x02\x00\x02\x00\x60'"$track0$track0"
    # Every kind the full form writes a line of: meter, key, tempo, an
    # escaped lyric, system exclusive and its escape, a sequencer-specific
    # event; pressures, a controller, a bend, a loud note off.
    seed midi_reader kinds 'MThd\x00\x00\x00\x06\x00\x01\x00\x02\x01\xe0MTrk\x00\x00\x00\x35\x00\xff\x58\x04\x06\x03\x24\x08\x00\xff\x59\x02\xfd\x01\x00\xff\x51\x03\x09\x27\xc0\x00\xff\x05\x03\x22\x5c\xe9\x00\xf0\x05\x7e\x7f\x09\x01\xf7\x00\xf7\x02\x01\x02\x00\xff\x7f\x03\x00\x21\x09\x83\x61\xff\x2f\x00MTrk\x00\x00\x00\x1f\x00\xc1\x05\x00\x91\x3c\x7f\x07\xa1\x3c\x20\x00\xd1\x10\x00\xb1\x07\x64\x00\xe1\x7f\x7f\x81\x00\x81\x3c\x7f\x00\xff\x2f\x00'
}

# Listings for the piano roll: a byte for the format, then the listing.
seed_roll() {
    for file in examples/prelude.txt fuzz/corpus/listing/*.txt; do
        local name
        name=$(basename "$file" .txt)
        { printf '\x01'; cat "$file"; } >"$corpus/roll/$name-f1"
        { printf '\x00'; head -c 4096 "$file"; } >"$corpus/roll/$name-f0-head"
    done
}

# Two listings for the diff: a byte of settings (see diff_fuzz.cpp), the
# byte that splits the rest (as near the old listing's end as 255 steps
# come), then both listings.
diff_seed() {
    local name=$1 settings=$2 old=$3 new=$4
    local before after
    before=$(wc -c <"$old")
    after=$(wc -c <"$new")
    {
        printf "$settings"
        printf "\\x$(printf '%02x' $(((255 * before + (before + after) / 2) / (before + after))))"
        cat "$old" "$new"
    } >"$corpus/diff/$name"
}

seed_diff() {
    local edited=$build/prelude-edited.txt file name
    sed -e '16s/   90 /  105 /' -e '22s/v50/v90/' -e '28d' examples/prelude.txt >"$edited"
    diff_seed prelude-same '\x00' examples/prelude.txt examples/prelude.txt
    diff_seed prelude-edited '\x08' examples/prelude.txt "$edited"
    diff_seed prelude-edited-grid '\x02' examples/prelude.txt "$edited"
    for file in tests/e2e/fixtures/full_*.txt fuzz/corpus/full/*.txt; do
        name=$(basename "$file" .txt)
        diff_seed "$name-full" '\x09' "$file" "$file"
    done
    for file in fuzz/corpus/listing/*.txt; do
        diff_seed "$(basename "$file" .txt)" '\x04' "$file" "$file"
    done
}

failed=()
mkdir -p "$artifacts" "$logs"
for target in "${targets[@]}"; do
    rm -rf "${corpus:?}/$target" && mkdir -p "$corpus/$target"
    "seed_$target"
    [[ ${FUZZ_SEED_ONLY:-0} == 1 ]] && continue
    options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
        -artifact_prefix="$artifacts/$target-")
    # Listings repeated until a ring wraps are slow; they are picked less often.
    [[ $target == listing ]] && options+=(-max_len=8192 -entropic_scale_per_exec_time=1)
    echo "== $target: ${seconds}s"
    if "$build/fuzz/${target}_fuzz" "${options[@]}" "$corpus/$target" >"$logs/$target.log" 2>&1; then
        grep -a -E '^#[0-9]+[[:space:]]+DONE|^Done|^stat::(number_of_executed_units|peak_rss_mb)' \
            "$logs/$target.log" || true
    else
        failed+=("$target")
        tail -n 60 "$logs/$target.log"
    fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "fuzz: findings in ${failed[*]}; inputs in $artifacts, logs in $logs" >&2
    exit 1
fi
echo "fuzz: no findings"
