#!/usr/bin/env bash
# Sets up, builds and runs every test, through the workflow preset named by the optional
# argument: default, ci (warnings are errors), sanitize or tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
bash scripts/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(getconf _NPROCESSORS_ONLN)}
cmake --workflow --preset "$preset"
