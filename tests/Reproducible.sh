#!/usr/bin/env bash
# The same source makes the same packages anywhere: from a copy without .git (a source tarball),
# whose time stamp is then the date of the changelog's top entry, and built under umask 002, the
# .deb and the tar.gz are byte for byte those of the build under test given that date.
#   Reproducible.sh BUILD_DIR SOURCE_DIR BUILD_TYPE CXX_COMPILER
set -euo pipefail
build=$1 source=$2 build_type=$3 compiler=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/zur-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset SOURCE_DATE_EPOCH

# The changelog's date, read by the system's date, not by the build's own reading of it.
stamp=$(sed -n 's/^ -- .*>  //p' "$source/packaging/changelog" | head -1)
epoch=$(date -u -d "$stamp" +%s 2>/dev/null || date -u -j -f '%a, %d %b %Y %T %z' "$stamp" +%s)
[[ $epoch =~ ^[0-9]+$ ]] || fail "cannot read the changelog's date: $stamp"
day=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M' 2>/dev/null || date -u -r "$epoch" '+%Y-%m-%d %H:%M')

# A copy of the source as a tarball would unpack it: no .git, no build folders.
copy_source() {
    mkdir -p "$1"
    local entry
    for entry in "$source"/* "$source"/.[!.]*; do
        case ${entry##*/} in .git | build | out | dist) continue ;; esac
        [ ! -e "$entry" ] || cp -R "$entry" "$1/"
    done
}
# Configures (saying where the time stamp came from), builds and packages as the build under test
# is, the tests left out; the configure output is kept in FOLDER/configure.log.
package() { # FOLDER
    (cd "$1" && cmake -S src -B build -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_CXX_COMPILER="$compiler" \
                      -DBUILD_TESTING=OFF >configure.log 2>&1 &&
        cmake --build build --parallel "$(getconf _NPROCESSORS_ONLN)" >build.log 2>&1 &&
        cd build && cpack -B "$1/packages" >"$1/cpack.log" 2>&1) || { tail -40 "$1"/*.log >&2; fail "building in $1"; }
}

copy_source "$work/nogit/src"
# And as a checkout or an unpacking under umask 002 leaves it: group-writable.
(umask 002 && copy_source "$work/umask/src" && chmod -R g+w "$work/umask/src")
[ "$(stat -c %a "$work/umask/src/packaging" 2>/dev/null || stat -f %Lp "$work/umask/src/packaging")" = 775 ] ||
    fail "the copy under umask 002 did not get group-writable folders"
package "$work/nogit"
(umask 002 && package "$work/umask")
for folder in nogit umask; do
    grep -qx -- "-- SOURCE_DATE_EPOCH for the packages: $epoch, from the top entry of packaging/changelog" "$work/$folder/configure.log" ||
        fail "configuring without .git does not say it took the changelog's date $epoch: $(grep SOURCE_DATE_EPOCH "$work/$folder/configure.log")"
done
# The build under test, with the same date given.
(cd "$build" && SOURCE_DATE_EPOCH=$epoch cpack -B "$work/normal/packages" >"$work/normal.log" 2>&1) ||
    { cat "$work/normal.log" >&2; fail "cpack of $build"; }

packages=$(cd "$work/normal/packages" && ls zur*.tar.gz zur*.deb 2>/dev/null || true)
[ -n "$packages" ] || fail "cpack made no package"
for package in $packages; do
    for folder in nogit umask; do
        cmp "$work/normal/packages/$package" "$work/$folder/packages/$package" ||
            fail "$package from the copy ($folder) differs from the build under test's"
    done
done

# What the umask 002 build installs and packages: folders 0755, files 0644, the tools 0755, every
# member dated the changelog's day.
(umask 002 && cmake --install "$work/umask/build" --prefix "$work/prefix" >/dev/null)
odd=$(cd "$work/prefix" && find . \( -type d ! -perm 755 \) -o \( -type f -path './bin/*' ! -perm 755 \) -o \
                                  \( -type f ! -path './bin/*' ! -perm 644 \))
[ -z "$odd" ] || fail "installed under umask 002 with other modes: $odd"
check_members() { # WHAT LISTING: mode, owner, size, date, time, name on each line
    local wrong
    wrong=$(awk -v day="$day" '
        { mode = $1; name = $NF; when = $4 " " substr($5, 1, 5) }
        mode ~ /^d/ && mode != "drwxr-xr-x" { print; next }
        mode ~ /^-/ && name ~ /\/bin\/[^\/]+$/ && mode != "-rwxr-xr-x" { print; next }
        mode ~ /^-/ && name !~ /\/bin\/[^\/]+$/ && mode != "-rw-r--r--" { print; next }
        mode !~ /^[d-]/ || when != day { print }' <<<"$2")
    [ -z "$wrong" ] || fail "$1 members with another mode, kind or time than $day: $wrong"
}
tarball=$(ls "$work/umask/packages"/zur-*.tar.gz)
check_members "the tar.gz's" "$(TZ=UTC tar -tvzf "$tarball")"
if command -v dpkg-deb >/dev/null; then
    deb=$(ls "$work/umask/packages"/zur_*.deb)
    check_members "the .deb's" "$(TZ=UTC dpkg-deb -c "$deb")"
    if ! command -v lintian >/dev/null; then
        [ "$(id -u)" -eq 0 ] || fail "lintian is missing: apt-get install lintian (as root)"
        bash "$source/scripts/install-deps.sh" lintian >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "cannot install lintian"; }
    fi
    report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' || true)
    [ -z "$report" ] || fail "lintian on the .deb built under umask 002: $report"
fi
echo "packages from a copy without .git and under umask 002: the same bytes, dated $day, modes 0755 and 0644"
