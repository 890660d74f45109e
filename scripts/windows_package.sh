#!/usr/bin/env bash
# Makes the Windows installer of USB Manager for VYX with NSIS (Debian's nsis package): cross-builds
# the 32-bit program (target vyx_darodi of the i686 MinGW-w64 build in build-windows-i686) and
# packages it, stripped, with resources/vyx_darodi.nsi. Given a program, packages that one instead.
# The version is the project's, from CMakeLists.txt. Prints the installer's path.
#
# -a x86_64 makes, from the same script, a 64-bit installer (NSIS's amd64-unicode stub) of the
# x86-64 build, named vyx-darodi-<version>-x86_64-setup.exe: only for testing the installer under
# wine64 where 32-bit programs cannot run, never to ship. It installs under Program Files and
# registers in the 64-bit registry view, as 64-bit programs do.
#
# Usage: scripts/windows_package.sh [-a i686|x86_64] [-o folder] [vyx_darodi.exe]
#   -a arch     the program's and the installer's architecture (default i686, the shipped one)
#   -o folder   where the installer goes (default build-windows-<arch>)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"

usage() {
  echo "usage: $0 [-a i686|x86_64] [-o folder] [vyx_darodi.exe]" >&2
  exit 2
}
arch=i686
out=
while getopts a:o: option; do
  case "$option" in
    a) arch=$OPTARG ;;
    o) out=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
case "$arch" in
  i686) installer_name_arch='' nsis_target=() ;;
  x86_64) installer_name_arch=-x86_64 nsis_target=(-DTARGET=amd64-unicode) ;;
  *) usage ;;
esac
[ -n "$out" ] || out="$root/build-windows-$arch"
triplet=$(windows_triplet "$arch")

"$root/scripts/deps.sh" cmake make "$(windows_compiler_package "$arch")" \
  "binutils-mingw-w64-${arch//_/-}" nsis

version=$(sed -n 's/^project(VYXDarodi VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in the project() line of CMakeLists.txt" >&2; exit 1; }

if [ $# -ge 1 ]; then
  program=$1
else
  program=$(build_windows_program "$arch")
fi
[ "$(pe_machine "$program")" = "$(windows_pe_machine "$arch")" ] ||
  { echo "$program is no $arch Windows program" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
"$triplet-strip" -o "$stage/vyx_darodi.exe" "$program"
mkdir -p "$out"
installer="$(cd "$out" && pwd)/vyx-darodi-$version$installer_name_arch-setup.exe"
# -WX: a warning of makensis fails the build.
nice -n 10 makensis -V2 -WX "${nsis_target[@]}" -DVERSION="$version" \
  -DPROGRAM="$stage/vyx_darodi.exe" -DOUTFILE="$installer" "$root/resources/vyx_darodi.nsi" >&2
echo "$installer"
