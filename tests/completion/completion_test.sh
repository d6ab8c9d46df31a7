#!/usr/bin/env bash
# The bash completion of mkmid and mklist: for each command line typed so far,
# the words offered, in a folder of a listing, MIDI files of each extension
# and a subfolder.
#   completion_test.sh <bash_completion script> <completion file>
# Exits with 77 (skipped), saying why, where bash-completion is not
# installed.
set -uo pipefail
if [[ ! -r $1 ]]; then
    echo "bash-completion not installed ($1 missing): apt-get install bash-completion"
    exit 77
fi
source "$1" || exit 1
source "$2" || exit 1

# compopt works only inside a completion that bash runs; here it is noted.
nospace=
compopt() {
    [[ $* == '-o nospace' ]] && nospace=' (nospace)'
    return 0
}

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
touch song.txt a.mid b.MID c.midi d.rmi e.svg
mkdir sub

# offered <command line, the cursor at its end>: the words offered, sorted,
# on one line.
offered() {
    COMP_LINE=$1
    COMP_POINT=${#1}
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    nospace=
    local command=${COMP_WORDS[0]}
    "_$command" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local words
    words=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
    printf '%s%s' "$words" "$nospace"
}

failures=0
while IFS='|' read -r line expected; do
    [[ -z $line ]] && continue
    shown=$(offered "$line")
    if [[ $shown != "$expected" ]]; then
        printf 'after "%s": offered "%s", expected "%s"\n' "$line" "$shown" "$expected"
        failures=$((failures + 1))
    fi
done <<'EOF'
mkmid -|--check --diff --full --grid --help --no-probe --roll --strict --version -h
mkmid --h|--help
mkmid |a.mid b.MID c.midi d.rmi e.svg song.txt sub
mkmid s|song.txt sub
mkmid song.txt |a.mid b.MID sub
mkmid song.txt -|--full --grid --no-probe --strict
mkmid song.txt a.mid |--full --grid --no-probe --strict -e -f0 -f1 -t -v
mkmid song.txt a.mid -t|-t (nospace)
mkmid song.txt a.mid -f|-f0 -f1
mkmid song.txt a.mid -t100 -v|-v (nospace)
mkmid --no-probe -|--full --grid --strict
mkmid --no-probe |a.mid b.MID c.midi d.rmi e.svg song.txt sub
mkmid --no-probe song.txt |a.mid b.MID sub
mkmid song.txt --no-probe |a.mid b.MID sub
mkmid song.txt a.mid --no-probe -|--full --grid --strict -e -f0 -f1 -t -v
mkmid --grid song.txt a.mid -|--full --no-probe --strict -e -f0 -f1 -t -v
mkmid --grid --no-probe -|--full --strict
mkmid --grid --no-probe --strict -|--full
mkmid --strict song.txt a.mid -|--full --grid --no-probe -e -f0 -f1 -t -v
mkmid --strict --check song.txt -|--full --grid --since -f0 -f1 -t
mkmid --check |a.mid b.MID c.midi d.rmi e.svg song.txt sub
mkmid --check song.txt -|--full --grid --since -f0 -f1 -t
mkmid --check song.txt --since |a.mid b.MID c.midi d.rmi e.svg song.txt sub
mkmid --check song.txt --since song.txt -|--full --grid -f0 -f1 -t
mkmid --check -|--fix
mkmid --check --fix |a.mid b.MID c.midi d.rmi e.svg song.txt sub
mkmid --check --fix song.txt -|--full --grid -f0 -f1 -t
mkmid --check song.txt --grid -|--full --since -f0 -f1 -t
mkmid --diff |a.mid b.MID c.midi d.rmi e.svg song.txt sub
mkmid --diff song.txt |a.mid b.MID c.midi d.rmi e.svg song.txt sub
mkmid --diff song.txt song.txt -|--full --grid -f0 -f1 -t
mkmid --diff song.txt song.txt |e.svg sub
mkmid --diff song.txt song.txt e.svg -|--full --grid -f0 -f1 -t
mkmid --diff --grid song.txt song.txt -|--full -f0 -f1 -t
mkmid --roll |a.mid b.MID c.midi d.rmi e.svg song.txt sub
mkmid --roll song.txt |e.svg sub
mkmid --roll song.txt e.svg -|--full --grid -f0 -f1 -t
mkmid --roll --grid song.txt e.svg -|--full -f0 -f1 -t
mkmid --full -|--grid --no-probe --strict
mkmid song.txt a.mid --full -|--grid --no-probe --strict -e -f0 -f1 -t -v
mkmid --check song.txt --full -|--grid --since -f0 -f1 -t
mkmid --roll song.txt e.svg --full --grid -|-f0 -f1 -t
mkmid --full --grid --no-probe -|--strict
mkmid --full --grid --no-probe --strict -|
mkmid --help |
mkmid --version -|
mkmid -h |
mklist -|--diff --help --plain --roll --strict --version -h
mklist --strict -|--plain
mklist --plain --strict -|
mklist --strict |a.mid b.MID c.midi d.rmi sub
mklist a.mid -|--plain --strict
mklist --plain a.mid song.txt |a.mid b.MID c.midi d.rmi e.svg song.txt sub
mklist --strict a.mid song.txt |a.mid b.MID c.midi d.rmi e.svg song.txt sub
mklist --strict a.mid song.txt song.answers |
mklist |a.mid b.MID c.midi d.rmi sub
mklist a.mid |a.mid b.MID c.midi d.rmi e.svg song.txt sub
mklist a.mid song.txt |a.mid b.MID c.midi d.rmi e.svg song.txt sub
mklist a.mid song.txt song.answers |
mklist --roll |a.mid b.MID c.midi d.rmi sub
mklist --roll a.mid |e.svg sub
mklist --roll a.mid e.svg |
mklist --diff |a.mid b.MID c.midi d.rmi sub
mklist --diff a.mid |a.mid b.MID c.midi d.rmi sub
mklist --diff a.mid b.MID |e.svg sub
mklist --diff a.mid b.MID e.svg |
mklist --help |
mklist -h |
EOF
exit $((failures > 0))
