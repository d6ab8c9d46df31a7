"""The options each program offers, taken from three places that must agree:
the program's --help, its man page (SYNOPSIS and OPTIONS, but for the
interface driver's own options, which the converter does not take), and
the bash completion (every option word it offers, on any command line of
up to three words).

Usage: options_test.py MKMID MKLIST MKMID_MAN_PAGE MKLIST_MAN_PAGE COMPLETION"""

import re
import subprocess
import sys

# An option as the three places write it: "--name", or "-x" with its value
# ("-tn", "-f0", "-t100"); "-x" stands for the option of every value.
OPTION = re.compile(r"(?<![\w<>/$-])(--[a-z][a-z0-9-]*[a-z0-9]|-[A-Za-z])(?:n|[0-9]+)?(?![\w-])")


def options_in(text):
    # The help points to "man -l", whose option is man's own.
    text = re.sub(r"\bman -[a-z]\b", "", text)
    # Option letters may be written in either case: -T is -t.
    return {o if o.startswith("--") else o.lower() for o in OPTION.findall(text)}


def from_help(program):
    """The options of the help, but for the interface driver's block (from
    its heading to the next blank line)."""
    shown = subprocess.run([program, "--help"], capture_output=True, text=True, check=True)
    kept, driver = [], False
    for line in shown.stdout.splitlines():
        if "driver options>" in line:
            driver = True
        elif driver and not line.strip():
            driver = False
        elif not driver:
            kept.append(line)
    return options_in("\n".join(kept))


def unroff(text):
    text = re.sub(r"\\f[BIRP]|\\c|\\&|\\e", " ", text)
    return text.replace("\\-", "-")


def from_man_page(path):
    """The options of the SYNOPSIS and OPTIONS sections, but for a
    subsection on the interface driver."""
    kept, section, subsection = [], "", ""
    with open(path) as page:
        for line in page:
            if line.startswith(".SH "):
                section, subsection = line[4:].strip().strip('"'), ""
            elif line.startswith(".SS "):
                subsection = line[4:].strip().strip('"')
            elif section in ("SYNOPSIS", "OPTIONS") and "driver" not in subsection.lower():
                kept.append(line)
    return options_in(unroff("".join(kept)))


# Runs the completion function with stand-ins for the bash-completion
# functions it calls, on every command line of up to three words typed (an
# option it offered, or a word that is no option), and writes each option
# word it offered.
EXPLORE = r'''
_init_completion() {
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
}
_filedir() { :; }
compopt() { :; }
source "$1" || exit 1
program=$2
lines=("$program")
for depth in 0 1 2 3; do
    next=()
    for line in "${lines[@]}"; do
        read -ra COMP_WORDS <<<"$line"
        COMP_WORDS+=(-)
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        "_$program" "$program" - "${COMP_WORDS[COMP_CWORD - 1]}"
        for word in "${COMPREPLY[@]}"; do
            [[ $word == -* ]] || continue
            printf '%s\n' "$word"
            [[ " $line " == *" $word "* ]] || next+=("$line $word")
        done
        next+=("$line x")
    done
    lines=("${next[@]}")
done
'''


def from_completion(path, name):
    shown = subprocess.run(["bash", "-c", EXPLORE, "explore", path, name],
                           capture_output=True, text=True)
    if shown.returncode != 0:
        raise RuntimeError("the completion of %s did not run: %s" % (name, shown.stderr))
    return options_in(shown.stdout)


def main():
    mkmid, mklist, mkmid_page, mklist_page, completion = sys.argv[1:6]
    failures = 0
    for name, program, page in (("mkmid", mkmid, mkmid_page), ("mklist", mklist, mklist_page)):
        places = {
            "--help": from_help(program),
            "the man page": from_man_page(page),
            "the completion": from_completion(completion, name),
        }
        every = set().union(*places.values())
        for place, offered in places.items():
            for option in sorted(every - offered):
                others = [p for p, o in places.items() if option in o]
                print("%s: %s lacks %s, which %s offers" %
                      (name, place, option, " and ".join(others)))
                failures += 1
        print("%s: %s" % (name, " ".join(sorted(every))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
