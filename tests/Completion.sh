#!/usr/bin/env bash
# zurpak's shell completion, as bash and zsh offer it on a tab in a folder of files and folders,
# and in step with the commands and options that zurpak itself takes.
#   Completion.sh SOURCE_DIR ZURPAK
set -euo pipefail
source=$1 zurpak=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zur-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# zsh is a Debian package of its own (macOS has it).
if ! command -v zsh >/dev/null; then
    [ "$(id -u)" -eq 0 ] || fail "zsh is missing: apt-get install zsh (as root)"
    bash "$source/scripts/install-deps.sh" zsh >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "cannot install zsh"; }
fi

# What bash offers for the last word of the line, through the completion function itself.
complete_in_bash() {
    bash --norc --noprofile -c '
        source "$1"
        read -ra COMP_WORDS <<<"$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$2 COMP_POINT=${#2}
        _zurpak zurpak "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort -u' _ "$source/completion/zurpak.bash" "$1"
}
complete_in_zsh() {
    # At most a minute, with no coreutils on macOS.
    TMPDIR=$work perl -e 'alarm shift; exec @ARGV' 60 zsh -f "$source/tests/CompleteInZsh.zsh" "$source/completion" "$1" | LC_ALL=C sort -u
}

mkdir -p "$work/here/Folder" "$work/here/Other Folder"
touch "$work/here/a.pak" "$work/here/b.txt"
cd "$work/here"
# The line typed, then what is offered, with "|" between the candidates, the same in both shells.
cases=(
    "zurpak |bundle|check|compare|create|extract|help|list|plan|remove|verify"
    "zurpak help |bundle|check|compare|create|extract|help|list|plan|remove|verify"
    "zurpak help c|check|compare|create"
    "zurpak c|check|compare|create"
    "zurpak ver|verify"
    "zurpak p|plan"
    "zurpak remove -|--force|--help|--log|-h"
    "zurpak plan -|--help|--json|-h"
    "zurpak plan a.pak Example Folder/ |Folder|Other Folder"
    "zurpak remove --force a.pak Example Folder/ Folder/ Folder/ Folder/ O|Other Folder"
    "zurpak create -|--dereference|--exclude|--follow-outside|--help|-L|-h"
    "zurpak create --exclude .DS_Store a.pak |Folder|Other Folder"
    "zurpak compare -|--dereference|--exclude|--help|-L|-h"
    "zurpak create |Folder|Other Folder|a.pak|b.txt"
    "zurpak create a.pak |Folder|Other Folder"
    "zurpak create -L a.pak O|Other Folder"
    "zurpak extract a.pak |Folder|Other Folder"
    "zurpak compare a.pak |Folder|Other Folder"
    "zurpak list -|--help|-h|-l"
    "zurpak list a|a.pak"
    "zurpak check |Folder|Other Folder|a.pak|b.txt"
    "zurpak bundle dist/Example Example --vpa |Folder|Other Folder"
    "zurpak bundle dist/Example Example --pak |Folder|Other Folder|a.pak|b.txt"
    "zurpak bundle dist/Example Example --pak a.pak --dpm O|Other Folder"
    "zurpak bundle dist/Example Example --|--component|--dereference|--dpm|--exclude|--follow-outside|--help|--pak|--vpa|--vst"
    "zurpak verify a.pak Example |Folder|Other Folder"
    "zurpak verify a.pak Example Folder/ Folder/ Folder/ Folder/ O|Other Folder"
)
for case in "${cases[@]}"; do
    line=${case%%|*} expected=${case#*|}
    for shell in bash zsh; do
        offered=$(complete_in_$shell "$line" | paste -sd'|' -)
        [ "$offered" = "$expected" ] || fail "$shell, after '$line': '$offered', not '$expected'"
    done
done
# Where a command takes no more operands, zsh offers its options and bash nothing.
[ -z "$(complete_in_bash "zurpak bundle dist/Example ")" ] || fail "bash offers a base name"
[ -z "$(complete_in_bash "zurpak check a.pak ")" ] || fail "bash offers a second archive"
[ -z "$(complete_in_bash "zurpak help list ")" ] || fail "bash offers a second command to help"
[ "$(complete_in_zsh "zurpak check a.pak " | paste -sd'|' -)" = "--help|-h" ] || fail "zsh offers a second archive"

# Both offer exactly the commands and options that zurpak's own help lists.
options_of() { "$zurpak" "$@" --help | sed -n '/^Options:/,/^$/p' | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | LC_ALL=C sort -u | paste -sd'|' -; }
commands=$("$zurpak" --help | sed -n '/^Subcommands:/,/^$/p' | sed -n 's/^  \([a-z]*\) .*/\1/p' | LC_ALL=C sort | paste -sd'|' -)
for shell in bash zsh; do
    [ "$(complete_in_$shell "zurpak " | paste -sd'|' -)" = "$commands" ] || fail "$shell's commands are not zurpak's: $commands"
    [ "$(complete_in_$shell "zurpak -" | paste -sd'|' -)" = "$(options_of)" ] || fail "$shell's options are not zurpak's: $(options_of)"
    for command in ${commands//|/ }; do
        [ "$(complete_in_$shell "zurpak $command -" | paste -sd'|' -)" = "$(options_of "$command")" ] ||
            fail "$shell's options of $command are not zurpak's: $(options_of "$command")"
    done
done
echo "completion: bash and zsh offer what zurpak takes"
