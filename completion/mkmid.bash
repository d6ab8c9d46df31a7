# bash completion for mkmid and mklist                     -*- shell-script -*-
# Installed once under each program's name, so that bash-completion finds it
# for either.

# mkmid LISTING OUTPUT.mid [OPTIONS], mkmid --check [--fix] LISTING [-tn] [-fn],
# mkmid --check LISTING --since OLD [-tn] [-fn], mkmid --diff OLD NEW
# [PICTURE.svg] [-tn] [-fn], mkmid --roll LISTING PICTURE.svg [-tn] [-fn],
# mkmid --help (or -h), mkmid --version. --no-probe, --grid, --full and
# --strict may stand anywhere and are not among the parameters; the check,
# the diff and the picture are offered --grid and --full only.
_mkmid()
{
    local cur prev words cword
    _init_completion || return

    local params=() free=() word probe=--no-probe grid=--grid full=--full strict=--strict
    for word in "${words[@]:1:cword-1}"; do
        case $word in
            --no-probe) probe= ;;
            --grid) grid= ;;
            --full) full= ;;
            --strict) strict= ;;
            *) params+=("$word") ;;
        esac
    done
    [[ -n $grid ]] && free+=("$grid")
    [[ -n $full ]] && free+=("$full")
    [[ -n $probe ]] && free+=("$probe")
    [[ -n $strict ]] && free+=("$strict")

    if [[ ${params[0]-} == --check ]]; then
        local first=1 since=--since
        [[ ${params[1]-} == --fix ]] && first=2 since=
        [[ " ${params[*]} " == *' --since '* ]] && since=
        if ((${#params[@]} == 1)) && [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--fix' -- "$cur"))
        elif ((${#params[@]} == first)) || [[ $prev == --since ]]; then
            _filedir
        else
            COMPREPLY=($(compgen -W "-t -f0 -f1 $since $grid $full" -- "$cur"))
        fi
    elif [[ ${params[0]-} == --diff ]]; then
        if ((${#params[@]} <= 2)); then
            _filedir
        elif ((${#params[@]} == 3)) && [[ $cur != -* ]]; then
            _filedir svg
        else
            COMPREPLY=($(compgen -W "-t -f0 -f1 $grid $full" -- "$cur"))
        fi
    elif [[ ${params[0]-} == --roll ]]; then
        if ((${#params[@]} == 1)); then
            _filedir
        elif ((${#params[@]} == 2)); then
            _filedir svg
        else
            COMPREPLY=($(compgen -W "-t -f0 -f1 $grid $full" -- "$cur"))
        fi
    elif [[ ${params[0]-} == --help || ${params[0]-} == -h || ${params[0]-} == --version ]]; then
        return
    elif ((${#params[@]} == 0)) && [[ $cur == -* ]]; then
        local first="${free[*]}"
        ((cword == 1)) && first+=' --check --diff --roll --help -h --version'
        COMPREPLY=($(compgen -W "$first" -- "$cur"))
    elif ((${#params[@]} == 0)); then
        _filedir
    elif ((${#params[@]} == 1)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${free[*]}" -- "$cur"))
    elif ((${#params[@]} == 1)); then
        _filedir mid
    else
        COMPREPLY=($(compgen -W "-t -f0 -f1 -v -e ${free[*]}" -- "$cur"))
    fi
    # -t, -v and -e take their number in the same word: -t100.
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == -[tve] ]]; then
        compopt -o nospace
    fi
}
complete -F _mkmid mkmid

# mklist [--strict] [--plain] SONG.mid [LISTING [ANSWERS]], mklist --roll
# SONG.mid PICTURE.svg, mklist --diff OLD.mid NEW.mid [PICTURE.svg], mklist
# --help (or -h), mklist --version. --strict and --plain may stand anywhere
# and are not among the parameters.
_mklist()
{
    local cur prev words cword
    _init_completion || return

    local params=() strict='--strict' plain='--plain' word
    for word in "${words[@]:1:cword-1}"; do
        if [[ $word == --strict ]]; then
            strict=
        elif [[ $word == --plain ]]; then
            plain=
        else
            params+=("$word")
        fi
    done

    if [[ ${params[0]-} == --help || ${params[0]-} == -h || ${params[0]-} == --version ]]; then
        return
    elif [[ ${params[0]-} == --roll ]]; then
        if ((${#params[@]} == 1)); then
            _filedir '@(mid|midi|rmi)'
        elif ((${#params[@]} == 2)); then
            _filedir svg
        fi
    elif [[ ${params[0]-} == --diff ]]; then
        if ((${#params[@]} <= 2)); then
            _filedir '@(mid|midi|rmi)'
        elif ((${#params[@]} == 3)); then
            _filedir svg
        fi
    elif [[ $cur == -* ]]; then
        local first=
        if ((${#params[@]} == 0)) && [[ -n $strict && -n $plain ]]; then
            first='--diff --help -h --roll --version'
        fi
        COMPREPLY=($(compgen -W "$first $strict $plain" -- "$cur"))
    elif ((${#params[@]} == 0)); then
        _filedir '@(mid|midi|rmi)'
    elif ((${#params[@]} <= 2)); then
        _filedir
    fi
}
complete -F _mklist mklist
