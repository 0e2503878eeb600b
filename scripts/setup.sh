#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when they
# are missing: as root, or through sudo for a user who may use it.
# Usage: scripts/setup.sh [extra packages ...]
set -euo pipefail

# The window's faces (a narrow sans) and the faces the tests pick (italic,
# oblique) come with the DejaVu fonts; a minimal system has only the core set.
# dpkg-dev and file let `cpack -G DEB` find the package's dependencies.
# python3 and python3-serial run the benchmarks' reference, a technician's
# pyserial script.
packages=(cmake make g++ qt6-base-dev qt6-serialport-dev fonts-dejavu-core fonts-dejavu-extra
    dpkg-dev file python3 python3-serial "$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        cat >&2 <<MSG
Installing packages needs root, and this system has no sudo. Either run the
command as root (su -, then cd to this folder and run it again), or install
the packages as root yourself and run it again as this user:
    apt-get install ${missing[*]}
MSG
        exit 1
    fi
    sudo=(sudo)
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
