#!/usr/bin/env bash
# Makes the Windows installer of USB Manager for VYX with NSIS (Debian's nsis package): cross-builds
# the 32-bit program (target vyx_darodi of the i686 MinGW-w64 build in build-windows-i686) and
# packages it, stripped, with resources/vyx_darodi.nsi. Given a program, packages that one instead.
# The version is the project's, from CMakeLists.txt. Prints the installer's path.
#
# Usage: scripts/windows_package.sh [-o folder] [vyx_darodi.exe]
#   -o folder   where the installer goes (default build-windows-i686)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"

out=$windows_program_build
while getopts o: option; do
  case "$option" in
    o) out=$OPTARG ;;
    *) echo "usage: $0 [-o folder] [vyx_darodi.exe]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

"$root/scripts/deps.sh" cmake make g++-mingw-w64-i686-posix binutils-mingw-w64-i686 nsis

version=$(sed -n 's/^project(VYXDarodi VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in the project() line of CMakeLists.txt" >&2; exit 1; }

if [ $# -ge 1 ]; then
  program=$1
else
  program=$(build_windows_program)
fi
[ "$(pe_machine "$program")" = 014c ] || { echo "$program is no 32-bit Windows program" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
i686-w64-mingw32-strip -o "$stage/vyx_darodi.exe" "$program"
mkdir -p "$out"
installer="$(cd "$out" && pwd)/vyx-darodi-$version-setup.exe"
# -WX: a warning of makensis fails the build.
nice -n 10 makensis -V2 -WX -DVERSION="$version" -DPROGRAM="$stage/vyx_darodi.exe" \
  -DOUTFILE="$installer" "$root/resources/vyx_darodi.nsi" >&2
echo "$installer"
