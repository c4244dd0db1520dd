#!/usr/bin/env bash
# Installs what building and testing need, when it is missing: on Debian through apt-get (as
# root), on macOS through Homebrew. Extra Debian package names may be given as arguments.
# dpkg-dev's dpkg-shlibdeps tells the .deb which C library the tools need; Boost.Filesystem is
# the tests' alone, the tools use no Boost.
set -euo pipefail

debian_packages=(cmake make g++ file git acl libboost-filesystem-dev libboost-system-dev libgtest-dev libcli11-dev mandoc groff-base strace dpkg-dev "$@")
brew_packages=(cmake boost googletest cli11 groff)

if [ "$(uname -s)" = Darwin ]; then
    command -v brew >/dev/null || { echo "Homebrew is needed: https://brew.sh" >&2; exit 1; }
    # Homebrew refuses to run as root: under sudo it runs as the user who called sudo.
    if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ]; then
        brew() { sudo -u "$SUDO_USER" brew "$@"; }
    fi
    for package in "${brew_packages[@]}"; do
        brew list --versions "$package" >/dev/null || brew install "$package"
    done
    # macOS renders manual pages with its own mandoc; older systems get Homebrew's.
    command -v mandoc >/dev/null || brew install mandoc
    exit 0
fi

missing=()
for package in "${debian_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
        echo "install-deps.sh: missing: ${missing[*]}; install them as root (apt-get install ${missing[*]}), or run this as root" >&2
        exit 1
    }
    sudo=sudo
fi
# Another apt on the machine is waited for, not failed on.
wait_for_lock=(-o DPkg::Lock::Timeout=300)
$sudo apt-get "${wait_for_lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
