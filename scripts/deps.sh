#!/usr/bin/env bash
# Installs the Debian packages that building, running, testing, the demo, the screenshots and the
# Debian package need, when any is missing, and with arguments those packages as well (the other
# scripts name theirs: the fuzzers' clang, Wine, the benchmark peers).
# Usage: scripts/deps.sh [package ...]
# Quick and silent when everything is there already.
#
# Everything it and apt say goes to standard error: the scripts that call it print their result on
# standard output for other scripts to read (windows_package.sh the installer's path, say).
#
# VYX_DEPS_ASSUME_MISSING names packages to treat as missing although installed, so that a test
# can make this script install (apt reinstalls nothing and still talks) on a machine that has
# everything.
set -euo pipefail
exec >&2

packages=(
  g++ cmake make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  fonts-liberation
  # The window's suite also runs without Liberation Sans Narrow and with DejaVu Sans alone
  # (tests/app/fontconfig/): DejaVu's core faces, and its condensed ones to fall back on.
  fonts-dejavu-core fonts-dejavu-extra
  xvfb xauth x11-utils openbox
  socat xdotool python3-xlib imagemagick
  desktop-file-utils dpkg-dev file procps lintian appstream
  "$@"
)

missing=()
read -ra assume_missing <<<"${VYX_DEPS_ASSUME_MISSING:-}"
for package in "${packages[@]}"; do
  if [[ " ${assume_missing[*]} " == *" $package "* ]] ||
    ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Installing ${missing[*]} needs root or sudo." >&2; exit 1; }
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
# A package of another architecture (wine32:i386) needs that architecture first.
for package in "${missing[@]}"; do
  case "$package" in
    *:*)
      foreign=${package#*:}
      dpkg --print-foreign-architectures | grep -qx "$foreign" ||
        "${sudo[@]}" dpkg --add-architecture "$foreign"
      ;;
  esac
done
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
