# bash completion for zurpak: its commands, their options, and the files and folders they take.
# Installed as share/bash-completion/completions/zurpak; or source it from ~/.bashrc.

# Offers the files and folders (or, with -d, the folders alone) that begin with the word.
_zurpak_paths()
{
    local IFS=$'\n'
    if [[ ${1-} == -d ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return 0
}

_zurpak()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="create bundle list check extract compare verify plan remove help"

    # The command is the first word that is not an option.
    local command= at
    for ((at = 1; at < COMP_CWORD; at++)); do
        if [[ ${COMP_WORDS[at]} != -* ]]; then
            command=${COMP_WORDS[at]}
            break
        fi
    done
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-h --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return 0
    fi

    local options="-h --help"
    case $command in
    create) options+=" -L --dereference --follow-outside --exclude" ;;
    bundle) options+=" -L --dereference --follow-outside --exclude --vpa --pak --vst --component --dpm" ;;
    compare) options+=" -L --dereference --exclude" ;;
    list) options+=" -l" ;;
    plan) options+=" --json" ;;
    remove) options+=" --force --log" ;;
    esac
    # A pattern is the user's own to type.
    if [[ $prev == --exclude ]]; then
        COMPREPLY=()
        return 0
    fi
    if [[ $command == bundle ]]; then
        case $prev in
        --vpa | --vst | --component | --dpm) _zurpak_paths -d; return ;;
        --pak) _zurpak_paths; return ;;
        esac
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return 0
    fi

    # Which operand the word is: the words after the command that are neither options nor an
    # option's value.
    local operand=0
    for ((at = at + 1; at < COMP_CWORD; at++)); do
        case ${COMP_WORDS[at]} in
        --vpa | --pak | --vst | --component | --dpm | --exclude) ((at++)) ;;
        -*) ;;
        *) ((operand++)) ;;
        esac
    done
    case $command:$operand in
    help:0) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;; # COMMAND
    *:0) _zurpak_paths ;;                               # ARCHIVE
    create:1 | extract:1 | compare:1) _zurpak_paths -d ;; # DIR
    verify:[2-6] | plan:[2-6] | remove:[2-6]) _zurpak_paths -d ;; # the five prefixes
    *) COMPREPLY=() ;;                                  # BASENAME, or nothing more
    esac
    return 0
}

# With -o filenames, bash quotes what needs it and marks folders with a slash.
complete -o filenames -F _zurpak zurpak
