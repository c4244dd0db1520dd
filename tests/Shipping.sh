#!/usr/bin/env bash
# What a user of the built tree gets: the install rules, the packages and the manual pages.
#   Shipping.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zur-shipping.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The manual pages render without a warning under mandoc (macOS's man) and groff (Debian's).
for page in "$source"/man/*.1; do
    mandoc -Tlint -Wwarning "$page" || fail "mandoc warns about $page"
    warnings=$(groff -ww -z -mandoc "$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
done

# cmake --install puts the two tools and their manual pages under the prefix.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
expected="bin/zurinstall bin/zurpak share/man/man1/zurinstall.1 share/man/man1/zurpak.1"
found=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$found" = "$expected " ] || fail "installed: $found"
[ "$("$work/prefix/bin/zurinstall" --version)" = "zurinstall $version" ] || fail "the installed zurinstall"
[ "$("$work/prefix/bin/zurpak" --version)" = "zurpak $version" ] || fail "the installed zurpak"

# cpack makes a tar.gz, and a .deb where dpkg is, named with the version, holding the same files.
(cd "$build" && cpack -B "$work/packages" >/dev/null)
tarball=$(ls "$work/packages"/zur-"$version"-*.tar.gz) || fail "no tar.gz named with $version"
listed=$(tar -tzf "$tarball" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort | tr '\n' ' ')
[ "$listed" = "$expected " ] || fail "the tar.gz holds: $listed"
if command -v dpkg-deb >/dev/null; then
    deb=$(ls "$work/packages"/zur_"$version"_*.deb) || fail "no .deb named with $version"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version"
    listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's|^\./usr/||' | LC_ALL=C sort | tr '\n' ' ')
    [ "$listed" = "$expected " ] || fail "the .deb holds: $listed"
fi
echo "install rules, packages and manual pages: all as expected"
