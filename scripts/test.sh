#!/usr/bin/env bash
# Sets up, builds and runs every test, through the workflow preset named by the optional
# argument: default, ci (warnings are errors), sanitize (built by clang) or tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
# The sanitize build is clang's, which Debian installs apart.
extra=()
[ "$preset" != sanitize ] || command -v clang++ >/dev/null || extra=(clang)
bash scripts/install-deps.sh ${extra[@]+"${extra[@]}"}
# The presets fix no job count: the build and the tests run on every core of this machine unless
# the caller's environment says otherwise.
cores=$(getconf _NPROCESSORS_ONLN)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$cores}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$cores}
cmake --workflow --preset "$preset"
