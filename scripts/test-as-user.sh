#!/usr/bin/env bash
# Runs the tests of a preset as an ordinary user, as Homebrew and a hosted macOS runner run them:
# a user made for this run alone, building in a clone of its own. The tests that need root skip,
# saying why; every other test must pass. Needs root (useradd, runuser) on Linux, and the
# dependencies installed (scripts/install-deps.sh), since that user cannot install them.
#   test-as-user.sh [PRESET [SECONDS]]    the preset (default ci) and a time limit (default 1800)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
preset=${1:-ci}
limit=${2:-1800}
say() { echo "test-as-user: $*"; }
fail() { echo "test-as-user: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root: useradd and runuser"

user=zur-test-$$
work=$(mktemp -d "${TMPDIR:-/tmp}/zur-as-user.XXXXXX")
cleanup() {
    local status=$?
    trap - EXIT INT TERM
    set +e
    userdel "$user" 2>/dev/null
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT INT TERM
useradd --home-dir "$work/home" --create-home --shell /bin/bash --user-group "$user"
# A clone of what is committed, as fresh-root.sh takes it; the user owns all of it.
git clone --quiet --no-hardlinks "$source_dir" "$work/zur"
chown -R "$user:" "$work/zur"
chmod 0755 "$work"
say "running the $preset tests as $user ($(id -u "$user")), at most $limit s"
# Every process of the run is in timeout's group, which it ends at the limit.
status=0
# The user's own environment, but the job counts the caller set.
environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/home"
    TMPDIR=/tmp LANG=C.UTF-8)
for name in CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL; do
    [ -z "${!name:-}" ] || environment+=("$name=${!name}")
done
timeout --kill-after=30 "$limit" runuser -u "$user" -- env -i "${environment[@]}" \
    bash -c "cd '$work/zur' && bash scripts/test.sh '$preset'" || status=$?
[ "$status" -ne 124 ] || fail "the tests did not end within $limit s"
[ "$status" -eq 0 ] || fail "the tests failed as $user (status $status)"
say "every test passed or skipped as $user"
