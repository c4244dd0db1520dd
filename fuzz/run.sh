#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for the given number of seconds, seeded with valid archives made by zurpak from
# the sample product. Fails when any target finds a crash, a hang, a leak or a broken promise;
# the input that shows it is left in build/fuzz/findings/.
#
#   bash fuzz/run.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if [ "$(uname -s)" != Darwin ]; then
    bash scripts/install-deps.sh clang libclang-rt-14-dev
fi
cmake --preset fuzz >/dev/null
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

# Expansion writes files for every input; a memory file system makes that much faster.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
status=0
for target in Records Manager Expand Check; do
    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    log=$build/Fuzz$target.log
    if "$build/fuzz/Fuzz$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$target-" "$corpus" "$seeds" >"$log" 2>&1; then
        echo "Fuzz$target: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') executions in $seconds s, no finding"
    else
        echo "Fuzz$target: FINDING; see $log and $build/findings/"
        tail -40 "$log"
        status=1
    fi
done
exit $status
