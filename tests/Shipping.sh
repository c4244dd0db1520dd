#!/usr/bin/env bash
# What a user of the built tree gets: the install rules, the packages and the manual pages.
#   Shipping.sh BUILD_DIR SOURCE_DIR VERSION STATIC_RUNTIME
# STATIC_RUNTIME is ON where the C++ runtime is linked into the tools, as in every build that is
# shipped; the sanitizer builds link it and their own runtimes dynamically.
set -euo pipefail
build=$1 source=$2 version=$3 static_runtime=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/zur-shipping.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The manual pages render without a warning under mandoc (macOS's man) and groff (Debian's),
# and every word of their source shows in what mandoc renders: a word of prose read as a macro
# vanishes without a warning.
for page in "$source"/man/*.1; do
    mandoc -Tlint -Wwarning "$page" || fail "mandoc warns about $page"
    warnings=$(groff -ww -z -mandoc "$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
    lost=$(mandoc -Tascii "$page" | sed 's/.\x08//g' | awk -f "$source/tests/ManualWords.awk" - "$page") ||
        fail "a word of $page is lost in rendering: $lost"
done

# cmake --install puts the two tools, their manual pages (compressed), zurpak's shell completion
# and the licence under the prefix.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
expected="bin/zurinstall bin/zurpak share/bash-completion/completions/zurpak share/doc/zur/changelog.gz"
expected+=" share/doc/zur/copyright share/man/man1/zurinstall.1.gz share/man/man1/zurpak.1.gz"
expected+=" share/zsh/vendor-completions/_zurpak"
found=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$found" = "$expected " ] || fail "installed: $found"
[ "$("$work/prefix/bin/zurinstall" --version | sed -n 1p)" = "zurinstall $version" ] || fail "the installed zurinstall"
[ "$("$work/prefix/bin/zurpak" --version | sed -n 1p)" = "zurpak $version" ] || fail "the installed zurpak"
for page in zurinstall zurpak; do
    gzip -dc "$work/prefix/share/man/man1/$page.1.gz" | cmp -s - "$source/man/$page.1" || fail "$page.1.gz is not man/$page.1"
done
cmp -s "$work/prefix/share/bash-completion/completions/zurpak" "$source/completion/zurpak.bash" || fail "the bash completion"
cmp -s "$work/prefix/share/zsh/vendor-completions/_zurpak" "$source/completion/_zurpak" || fail "the zsh completion"
# The licence in Debian's machine-readable form, with LICENSE's own permission text.
copyright=$work/prefix/share/doc/zur/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' || fail "copyright format"
grep -qx 'Copyright: [0-9]* The zur authors' "$copyright" || fail "copyright holder"
grep -qx 'License: Expat' "$copyright" || fail "copyright licence"
diff <(sed -n '/^Permission/,$p' "$source/LICENSE") <(sed -n '/^ Permission/,$p' "$copyright" | sed 's/^ //; s/^\.$//') >/dev/null ||
    fail "copyright does not carry LICENSE's text"

# cpack makes a tar.gz, and a .deb where dpkg is, named with the version, holding the same files;
# the tar.gz also a README and the licence at its top. A package build does not disturb the
# record of the install above, which the uninstall target then removes, and nothing else.
(cd "$build" && cpack -B "$work/packages" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
tarball=$(ls "$work/packages"/zur-"$version"-*.tar.gz) || fail "no tar.gz named with $version"
top=$(basename "$tarball" .tar.gz)
listed=$(tar -tzf "$tarball" | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')
wanted=$( (echo "$top/LICENSE"; echo "$top/README"; for file in $expected; do echo "$top/$file"; done) | LC_ALL=C sort | tr '\n' ' ')
[ "$listed" = "$wanted" ] || fail "the tar.gz holds: $listed"
tar -xzf "$tarball" -C "$work" "$top/README" "$top/LICENSE"
cmp -s "$work/$top/LICENSE" "$source/LICENSE" || fail "the tar.gz's LICENSE"
# The README's own unpacking command puts bin/ and share/ under a prefix, and nothing else.
command=$(grep -A1 'tar -xzf' "$work/$top/README" | sed 's/\\$//; s|/usr/local|"$work/unpacked"|' | tr -d '\n')
[[ $command == *"$top.tar.gz"* ]] || fail "the tar.gz's README names another archive: $command"
mkdir "$work/unpacked"
(cd "$work/packages" && eval "$command") || fail "the tar.gz's README's command: $command"
found=$(cd "$work/unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$found" = "$expected " ] || fail "unpacked as the README says: $found"
# And its removal command takes every file away again.
command=$(sed -n '/cd \/usr\/local && rm/,/[^\\]$/p' "$work/$top/README" | sed 's/\\$//; s|/usr/local|"$work/unpacked"|' | tr -d '\n')
[[ $command == *"rm -f"* ]] || fail "the tar.gz's README has no removal command"
eval "$command" || fail "the tar.gz's README's removal: $command"
left=$(cd "$work/unpacked" && find . ! -type d)
[ -z "$left" ] || fail "the tar.gz's README's removal left: $left"

[ -f "$work/prefix/bin/zurpak" ] || fail "cpack touched the installed prefix"
cmake --build "$build" --target uninstall >/dev/null
left=$(cd "$work/prefix" && find . ! -type d)
[ -z "$left" ] || fail "the uninstall target left: $left"
[ -d "$work/packages/_CPack_Packages" ] || fail "the uninstall target removed what cpack staged"

if command -v dpkg-deb >/dev/null; then
    deb=$(ls "$work/packages"/zur_"$version"_*.deb) || fail "no .deb named with $version"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version"
    listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's|^\./usr/||' | LC_ALL=C sort | tr '\n' ' ')
    [ "$listed" = "$expected " ] || fail "the .deb holds: $listed"
    # The C library at the version the tools' symbols call for, and with the runtime linked in,
    # nothing else.
    depends=$(dpkg-deb -f "$deb" Depends)
    dpkg-deb -x "$deb" "$work/deb"
    needed=$(objdump -T "$work/deb/usr/bin/zurpak" "$work/deb/usr/bin/zurinstall" | grep -o 'GLIBC_2\.[0-9]*' | sort -uV | tail -1)
    libc=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//' | grep '^libc6 ' || true)
    [ "$libc" = "libc6 (>= ${needed#GLIBC_})" ] || fail "the tools need $needed, the .deb depends on: $depends"
    [ "$static_runtime" != ON ] || [ "$depends" = "$libc" ] || fail "the .deb depends on more than the C library: $depends"

    # Debian's checker finds nothing to warn about. It is a Debian package of its own.
    if ! command -v lintian >/dev/null; then
        [ "$(id -u)" -eq 0 ] || fail "lintian is missing: apt-get install lintian (as root)"
        bash "$source/scripts/install-deps.sh" lintian >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "cannot install lintian"; }
    fi
    report=$(lintian --no-tag-display-limit "$deb" 2>&1 | grep -v '^running with root privileges' || true)
    ! grep -q '^[EW]: ' <<<"$report" || fail "lintian: $report"

    # The same source makes the same package, however new the built files are. They are made
    # newer, never older: cpack builds what is out of date, under the other tests' feet.
    cp "$deb" "$work/first.deb"
    shipped=("$build/zurpak/zurpak" "$build/installer/zurinstall" "$build"/shipped/*)
    [ "$(stat -c %Y "${shipped[@]}" | sort -n | tail -1)" -lt "$(date +%s)" ] || sleep 1
    touch "${shipped[@]}"
    (cd "$build" && cpack -G DEB -B "$work/again" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack, again"; }
    cmp "$work/first.deb" "$work/again/$(basename "$deb")" || fail "two package builds differ"
fi
echo "install rules, packages and manual pages: all as expected"
