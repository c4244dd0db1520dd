#!/usr/bin/env bash
# The README's shell blocks, run top to bottom as a newcomer runs them: in a fresh clone, with
# the tools just built on the PATH.
#   Readme.sh SOURCE_DIR ZURPAK ZURINSTALL
set -euo pipefail
source=$1 zurpak=$2 zurinstall=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zur-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every block of shell in the README and the documents beside it is marked sh, so none escapes
# this test; they run in that order, the README first.
documents=("$source/README.md" "$source"/docs/*.md)
! grep -nE '^```(bash|shell|console|zsh|sh .*)$' "${documents[@]}" || fail "a shell block not marked sh"
awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0 } inside' "${documents[@]}" >"$work/tour.sh"
blocks=$(grep -c '^```sh$' "$source/README.md")
[ "$blocks" -ge 4 ] || fail "the README has $blocks shell blocks"
# What the README links to is there.
for link in $(grep -oE '\]\((docs/[^)#]*)' "$source/README.md" | sed 's/^](//'); do
    [ -f "$source/$link" ] || fail "the README links to $link, which is not there"
done

# What a clone holds that the tour may use; git keeps no empty folders.
mkdir "$work/clone"
(cd "$source" && tar -cf - README.md docs sample) | (cd "$work/clone" && tar -xf -)
find "$work/clone" -depth -type d -empty -exec rmdir {} \;
export PATH="$(dirname "$zurpak"):$(dirname "$zurinstall"):$PATH"
(cd "$work/clone" && bash -euo pipefail "$work/tour.sh") >"$work/tour.log" 2>&1 ||
    { cat "$work/tour.log" >&2; fail "the tour stopped"; }

# It did what the README says it does.
for line in "out/Example.vpa: matches" "dist/Example: no problems found" "exit status: 0" "Installation success" \
            "vpa: matches" "pak: matches" "vst: matches" "component: matches" "dpm: matches"; do
    grep -qxF "$line" "$work/tour.log" || { cat "$work/tour.log" >&2; fail "the tour did not print: $line"; }
done
for item in Zur/Plug-Ins/Example.vpa "Zur/Shared Data/Example.pak" Plug-Ins/VST/Example.vst \
            Plug-Ins/Components/Example.component Plug-Ins/DPM/Example.dpm; do
    [ -e "$work/clone/out/disk/Library/$item" ] || fail "the tour installed no $item"
done
# Nothing outside the two folders it says it makes, but the empty folder git does not keep.
made=$(cd "$work/clone" && find . -mindepth 1 -newer "$work/tour.sh" ! -path './out*' ! -path './dist*' ! -path './sample*' | LC_ALL=C sort)
[ -z "$made" ] || fail "the tour made: $made"
echo "README: the tour runs top to bottom"
