#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for the given number of seconds, seeded with valid archives made by zurpak from
# the sample product. Fails when any target finds a crash, a hang, a leak or a broken promise;
# the input that shows it is left in build/fuzz/findings/. Ends with one summary line.
#
#   bash fuzz/run.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
compiler=()
if [ "$(uname -s)" = Darwin ]; then
    # Apple's clang has no libFuzzer; Homebrew's llvm has.
    brew list --versions llvm >/dev/null || brew install llvm
    compiler=(-DCMAKE_CXX_COMPILER="$(brew --prefix llvm)/bin/clang++")
else
    bash scripts/install-deps.sh clang libclang-rt-14-dev
fi
cmake --preset fuzz "${compiler[@]}" >/dev/null
cmake --build --preset fuzz --parallel "$(getconf _NPROCESSORS_ONLN)" >/dev/null
build=$PWD/build/fuzz
zurpak=$build/zurpak/zurpak

seeds=$build/seeds
rm -rf "$seeds" "$build/findings"
mkdir -p "$seeds" "$build/findings"
for tree in sample/Example/Example.*; do
    [ -d "$tree" ] && "$zurpak" create "$seeds/$(basename "$tree").pak" "$tree"
done
"$zurpak" bundle "$seeds/Example" Example --vpa sample/Example/Example.vpa --pak sample/Example/Example.pak \
    --vst sample/Example/Example.vst --component sample/Example/Example.component --dpm sample/Example/Example.dpm
printf 'ZURPAK\1\0\0\0\0\0\0\0' >"$seeds/empty.pak"

# The targets write their inputs and expansions below TMPDIR, in a folder of this run's that is
# removed at the end; a memory file system makes that much faster.
parent=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && parent=/dev/shm
TMPDIR=$(mktemp -d "$parent/zurfuzz.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

targets=0 runs=0 findings=0
for target in Records Manager Expand Check Compare; do
    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    log=$build/Fuzz$target.log
    targets=$((targets + 1))
    if "$build/fuzz/Fuzz$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$target-" "$corpus" "$seeds" >"$log" 2>&1; then
        executed=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
        runs=$((runs + ${executed:-0}))
        echo "Fuzz$target: ${executed:-0} executions in $seconds s, no finding"
    else
        findings=$((findings + 1))
        echo "Fuzz$target: FINDING; see $log and $build/findings/"
        tail -40 "$log"
    fi
done
echo "fuzz: $targets targets, $runs runs, $findings findings"
[ "$findings" -eq 0 ]
