#!/usr/bin/env bash
# Each library exports only its own folder's headers: a target that links the archive library
# alone compiles a header of Pak/ and cannot find one of Product/, which stands above it. The
# two builds differ in nothing but the header, so the failure is the missing header's.
#   IncludeBoundary.sh BUILD_DIR CONFIG
set -euo pipefail
build=$1 config=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
output=$(mktemp)
trap 'rm -f "$output"' EXIT

probe() { cmake --build "$build" --config "$config" --target "$1" >"$output" 2>&1; }

probe ZurIncludeProbeWithin || { cat "$output" >&2; fail "Pak/Header.h does not compile against ZurPak"; }
if probe ZurIncludeProbeAbove; then
    fail "Product/Layout.h compiles against ZurPak alone"
fi
# GCC says "Product/Layout.h: No such file or directory", clang "'Product/Layout.h' file not found".
grep -qE "Product/Layout\.h'?(: No such file or directory| file not found)" "$output" ||
    { cat "$output" >&2; fail "the build against ZurPak failed, but not for want of Product/Layout.h"; }
echo "IncludeBoundary: ZurPak exports Pak/ and nothing of the layers above it"
