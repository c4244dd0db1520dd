#!/usr/bin/env bash
# Who includes whom: the file-system layer knows no archive, the archive library knows neither
# the product nor a tool, the product knows no tool, and the two tools never include each other.
# And every descriptor is closed by its owner, Fs::Descriptor: no other source calls close(); every
# open goes through Fs::OpenAt, which opens again when a signal interrupts it.
#   Layers.sh SOURCE_DIR
set -euo pipefail
source=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

# The quoted includes of a folder's sources, as "file: header".
includes() {
    (cd "$source" && grep -HoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$1"/*.h "$1"/*.cpp "$1"/*.in 2>/dev/null |
        sed -E 's/:[^"]*"([^"]+)"$/: \1/')
}

# Each folder may include the headers beside it and those of the folders named after it, every
# one under its folder's name: the include path holds each library's folder and no bare names.
allowed() {
    local folder=$1 file header
    shift
    while IFS= read -r line; do
        file=${line%%: *} header=${line#*: }
        case $header in
        */*) [[ " $folder $* " == *" ${header%%/*} "* ]] || fail "$file includes $header" ;;
        *) fail "$file includes $header without its folder" ;;
        esac
    done < <(includes "$folder")
}

[ -n "$(includes Fs)" ] || fail "no includes found in Fs/"
[ -n "$(includes Pak)" ] || fail "no includes found in Pak/"
allowed Fs
allowed Pak Fs
allowed Product Pak Fs
allowed installer Pak Product Fs
allowed zurpak Pak Product Fs
echo "Layers: every folder includes only what stands below it"

# Every call that differs between the systems stands in Fs/, beside its other forms.
platform=$(cd "$source" && grep -nE '^[[:space:]]*#[[:space:]]*(el)?if.*(__linux__|__APPLE__)' \
    Pak/*.h Pak/*.cpp Product/*.h Product/*.cpp installer/*.h installer/*.cpp zurpak/*.h zurpak/*.cpp \
    2>/dev/null || true)
[ -z "$platform" ] || fail "a platform branch outside Fs/: $platform"
echo "Layers: every platform branch of the product stands in Fs/"

closes=$(cd "$source" && grep -nE '(^|[^[:alnum:]_.>])(::)?close[[:space:]]*\(' \
    Fs/*.h Fs/*.cpp Pak/*.h Pak/*.cpp Product/*.h Product/*.cpp installer/*.h installer/*.cpp \
    zurpak/*.h zurpak/*.cpp | grep -v '^Fs/Descriptor\.cpp:' || true)
[ -z "$closes" ] || fail "close() outside Fs/Descriptor.cpp:"$'\n'"$closes"
echo "Layers: every descriptor is closed by its owner"

opens=$(cd "$source" && grep -nE '(^|[^[:alnum:]_.>])(::)?open(at)?[[:space:]]*\(' \
    Fs/*.h Fs/*.cpp Pak/*.h Pak/*.cpp Product/*.h Product/*.cpp installer/*.h installer/*.cpp \
    zurpak/*.h zurpak/*.cpp | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' | grep -v '^Fs/OpenAt\.cpp:' || true)
[ -z "$opens" ] || fail "an open outside Fs/OpenAt.cpp:"$'\n'"$opens"
echo "Layers: every open goes through Fs::OpenAt"
