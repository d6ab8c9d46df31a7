# bash completion for mkmid and mklist                     -*- shell-script -*-
# Installed once under each program's name, so that bash-completion finds it
# for either.

# mkmid LISTING OUTPUT.mid [OPTIONS], mkmid --check LISTING [-tn] [-fn],
# mkmid --roll LISTING PICTURE.svg [-tn] [-fn], mkmid --help, mkmid --version. --no-probe may stand anywhere in a
# conversion and is not one of its parameters.
_mkmid()
{
    local cur prev words cword
    _init_completion || return

    local params=() no_probe='--no-probe' word
    for word in "${words[@]:1:cword-1}"; do
        if [[ $word == --no-probe ]]; then
            no_probe=
        else
            params+=("$word")
        fi
    done

    if [[ ${params[0]-} == --check ]]; then
        if ((${#params[@]} == 1)); then
            _filedir
        else
            COMPREPLY=($(compgen -W '-t -f0 -f1' -- "$cur"))
        fi
    elif [[ ${params[0]-} == --roll ]]; then
        if ((${#params[@]} == 1)); then
            _filedir
        elif ((${#params[@]} == 2)); then
            _filedir svg
        else
            COMPREPLY=($(compgen -W '-t -f0 -f1 --grid' -- "$cur"))
        fi
    elif [[ ${params[0]-} == --help || ${params[0]-} == --version ]]; then
        return
    elif ((${#params[@]} == 0)) && [[ $cur == -* ]]; then
        local first=$no_probe
        ((cword == 1)) && first+=' --check --roll --help --version'
        COMPREPLY=($(compgen -W "$first" -- "$cur"))
    elif ((${#params[@]} == 0)); then
        _filedir
    elif ((${#params[@]} == 1)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$no_probe" -- "$cur"))
    elif ((${#params[@]} == 1)); then
        _filedir mid
    else
        COMPREPLY=($(compgen -W "-t -f0 -f1 -v -e $no_probe" -- "$cur"))
    fi
    # -t, -v and -e take their number in the same word: -t100.
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == -[tve] ]]; then
        compopt -o nospace
    fi
}
complete -F _mkmid mkmid

# mklist SONG.mid [LISTING [ANSWERS]], mklist --roll SONG.mid PICTURE.svg,
# mklist --help, mklist --version.
_mklist()
{
    local cur prev words cword
    _init_completion || return

    if ((cword == 1)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--roll --help --version' -- "$cur"))
    elif ((cword == 1)) || { [[ ${words[1]} == --roll ]] && ((cword == 2)); }; then
        _filedir '@(mid|midi|rmi)'
    elif [[ ${words[1]} == --roll ]] && ((cword == 3)); then
        _filedir svg
    elif ((cword <= 3)) && [[ ${words[1]} != --* ]]; then
        _filedir
    fi
}
complete -F _mklist mklist
