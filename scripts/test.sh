#!/usr/bin/env bash
# Sets up, builds and runs every test. The preset (default, release, sanitize or tsan) is the
# optional argument.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" --parallel "$(getconf _NPROCESSORS_ONLN)"
ctest --preset "$preset"
