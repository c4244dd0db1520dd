#!/usr/bin/env bash
# Sets up, builds the tools, packs the sample product in sample/Example with zurpak and
# installs it with zurinstall into a fresh temporary folder, then shows what happened and checks
# the installation with zurpak verify.
set -euo pipefail
cd "$(dirname "$0")/.."
# The set-up speaks only when it fails: then all it said is shown.
setup_log=$(mktemp "${TMPDIR:-/tmp}/zur-setup.XXXXXX")
if ! { bash scripts/install-deps.sh &&
       cmake --preset release &&
       cmake --build --preset release --target zurpak zurinstall --parallel "$(getconf _NPROCESSORS_ONLN)"; } >"$setup_log" 2>&1; then
    cat "$setup_log" >&2
    echo "sample.sh: setting up failed (its output above is also in $setup_log)" >&2
    exit 1
fi
rm -f "$setup_log"
echo "== set up; the tools are built in build/release"
zurpak=$PWD/build/release/zurpak/zurpak
zurinstall=$PWD/build/release/installer/zurinstall

work=$(mktemp -d "${TMPDIR:-/tmp}/zur-sample.XXXXXX")
sample=$work/sample
cp -R sample/Example "$sample"
# Git keeps no empty folders; the sample's user preset folder starts empty.
mkdir -p "$sample/Example.vpa/Contents/Resources/Présets/User"

# The archive's file name has the 7 bytes the installer cuts off to name its staging folder.
mkdir -p "$work/inst"
"$zurpak" bundle "$work/inst/Example" Example --vpa "$sample/Example.vpa" --pak "$sample/Example.pak" \
    --vst "$sample/Example.vst" --component "$sample/Example.component" --dpm "$sample/Example.dpm"
echo "== zurpak list -l $work/inst/Example"
"$zurpak" list -l "$work/inst/Example"
echo "== zurpak check"
"$zurpak" check "$work/inst/Example"

root=$work/root
prefixes=("$root/Library/Zur/Plug-Ins/" "$root/Library/Zur/Shared Data/" "$root/Library/Plug-Ins/VST/"
          "$root/Library/Plug-Ins/Components/" "$root/Library/Plug-Ins/DPM/")
mkdir -p "${prefixes[@]}"
echo "== zurinstall $work/inst/Example Example ..."
status=0
"$zurinstall" "$work/inst/Example" Example "${prefixes[@]}" >"$work/stdout" || status=$?
echo "exit status: $status"
echo "stdout: '$(cat "$work/stdout")'"
echo "log ($(wc -c <"${prefixes[0]}Example.log") bytes):"
od -c "${prefixes[0]}Example.log"
echo "== zurpak verify: is what is installed exactly the product?"
"$zurpak" verify "$work/inst/Example" Example "${prefixes[@]}"
echo "== installed tree"
(cd "$root" && find . | LC_ALL=C sort)
echo "== left beside the archive"
ls -A "$work/inst"
echo "Everything is in $work"
exit "$status"
