#!/usr/bin/env bash
# Runs the README's two commands, `bash scripts/sample.sh` and `bash scripts/test.sh`, as root in
# a fresh minimal Debian 12 root made with debootstrap: bash and apt-get, no compiler, no cmake,
# no git. What install-deps.sh forgets fails here, where a machine that has built before would
# hide it. Needs root (debootstrap, chroot, mounts) on a Debian-like machine.
#   fresh-root.sh [SECONDS]    time limit for the whole stage (default 2400)
# The root is made anew in every run: a cached one would have what an earlier run installed.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
# What is made here is read by the tests that run as nobody.
umask 022
limit=${1:-2400}
started=$(date +%s)
say() { echo "fresh-root: $*"; }
fail() { echo "fresh-root: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root: debootstrap, chroot and mounts"

if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap"
    apt-get -o DPkg::Lock::Timeout=300 update -qq
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends debootstrap >/dev/null
fi

# The machine's own Debian mirror: the first deb source for bookworm, in either format.
mirror=$(
    { for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
          if [ -f "$list" ]; then sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) bookworm .*/\2/p' "$list"; fi
      done
      for sources in /etc/apt/sources.list.d/*.sources; do
          if [ ! -f "$sources" ]; then continue; fi
          # One stanza a paragraph: its URIs where its Suites name bookworm and its Types deb.
          awk 'BEGIN { RS = ""; FS = "\n" }
               { uris = ""; deb = 0; suite = 0
                 for (i = 1; i <= NF; i++) {
                     if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs: */, "", uris); sub(/ .*/, "", uris) }
                     if ($i ~ /^Types:.*(^| )deb( |$)/) deb = 1
                     if ($i ~ /^Suites:.*(^| )bookworm( |$)/) suite = 1
                     if ($i ~ /^Enabled: *no/) deb = 0
                 }
                 if (deb && suite && uris != "") print uris }' "$sources"
      done
    } | sed -n 1p)
[ -n "$mirror" ] || fail "no deb source for bookworm in /etc/apt/sources.list or /etc/apt/sources.list.d/"

# On the disk, not in a tmpfs: the tests rename between /tmp and their folders, and the root
# with a build in it is a few GiB.
work=$(mktemp -d "${FRESH_ROOT_DIR:-/var/tmp}/zur-fresh-root.XXXXXX")
root=$work/root
mounted=()
cleanup() {
    local status=$? pid target i
    trap - EXIT INT TERM
    set +e
    # Whatever still runs inside the root (after a time-out, say) is ended first, by its id.
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        [ "$(readlink "/proc/$pid/root" 2>/dev/null)" != "$root" ] || kill -KILL "$pid" 2>/dev/null
    done
    sleep 0.2
    # Mounts the tests made inside the root, then ours, deepest first.
    for target in $(findmnt -rn -o TARGET | grep -F "$root/" | sort -r) ; do
        umount "$target" 2>/dev/null || umount -l "$target" 2>/dev/null || true
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        mountpoint -q "${mounted[i]}" && { umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"; }
    done
    if findmnt -rn -o TARGET | grep -qF "$root/"; then
        echo "fresh-root: still mounted under $root, so it is left there" >&2
    else
        rm -rf --one-file-system "$work"
    fi
    say "$(( $(date +%s) - started )) s in all"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

say "debootstrap --variant=minbase bookworm from the machine's mirror"
step=$(date +%s)
if ! timeout "$limit" debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -30 "$work/debootstrap.log" >&2
    fail "debootstrap failed"
fi
say "root made in $(( $(date +%s) - step )) s"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The project as a clone of what is committed, beside it shared/ when there is one, as CI has.
mkdir -p "$root/srv"
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    git clone --quiet --no-hardlinks "$source_dir" "$root/srv/zur"
    say "cloned $(git -C "$root/srv/zur" log -1 --format=%h)"
else
    cp -a "$source_dir" "$root/srv/zur"
    rm -rf "$root/srv/zur/build"
fi
[ ! -d "$source_dir/../shared" ] || cp -R "$source_dir/../shared" "$root/srv/shared"

# What the tests need of a running system: processes, devices and terminals, sysfs. /tmp stays
# the root's own folder, on the same file system as the clone.
mount_in() { # TYPE-or---bind SOURCE TARGET [OPTIONS]
    mkdir -p "$root$3"
    if [ "$1" = --bind ]; then mount --bind "$2" "$root$3"; else mount -t "$1" ${4:+-o "$4"} "$2" "$root$3"; fi
    mounted+=("$root$3")
}
mount_in proc proc /proc
mount_in --bind /dev /dev
mount_in --bind /dev/pts /dev/pts
mount_in tmpfs tmpfs /dev/shm mode=1777
mount_in sysfs sysfs /sys
chmod 1777 "$root/tmp"

in_root() { # what to run, as root's login shell there would
    local left=$(( limit - ($(date +%s) - started) ))
    [ "$left" -gt 0 ] || fail "out of time before: $*"
    timeout --kill-after=30 "$left" chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${CI:+CI=$CI} \
        /bin/bash -c "umask 022 && cd /srv/zur && $*"
}
for command in "bash scripts/sample.sh" "bash scripts/test.sh"; do
    say "running $command"
    step=$(date +%s)
    in_root "$command" || fail "$command failed in the fresh root (status $?)"
    say "$command passed in $(( $(date +%s) - step )) s"
done
say "both commands work in a fresh Debian 12 root"
