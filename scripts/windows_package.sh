#!/usr/bin/env bash
# Makes the Windows installer of USB Manager for VYX with NSIS (Debian's nsis package): cross-builds
# the 32-bit program (target vyx_darodi of the i686 MinGW-w64 build in build-windows-i686) and
# packages it, stripped, with resources/vyx_darodi.nsi. Given a program, packages that one instead.
# The version is the project's, from CMakeLists.txt. Prints the installer's path.
#
# Reproducible: the stripped program's header carries SOURCE_DATE_EPOCH (the caller's, else the
# time of the commit checked out) as its time, and the installer keeps no file times, so one
# commit gives the same installer wherever and whenever it is made (scripts/reproducible.sh).
#
# Signed, given a code-signing certificate (docs/releasing.md): the program before it is packed,
# the uninstaller as NSIS writes it, and the installer, each through scripts/windows_sign.sh
# (Authenticode, SHA-256, osslsigncode). Without one the installer is unsigned.
#
# -a x86_64 makes, from the same script, a 64-bit installer (NSIS's amd64-unicode stub) of the
# x86-64 build, named vyx-darodi-<version>-x86_64-setup.exe: only for testing the installer under
# wine64 where 32-bit programs cannot run, never to ship. It installs under Program Files and
# registers in the 64-bit registry view, as 64-bit programs do.
#
# Usage: scripts/windows_package.sh [-a i686|x86_64] [-o folder] [-p program.exe]
#                                   [-c certificate.p12 -w password-file [-t url]] [vyx_darodi.exe]
#   -a arch     the program's and the installer's architecture (default i686, the shipped one)
#   -o folder   where the installer goes (default build-windows-<arch>)
#   -p file     also writes the program as it is packed (stripped, and signed when signing) there
#   -c file     signs with this PKCS#12 certificate and key (or VYX_SIGN_PKCS12)
#   -w file     the file whose first line is its password (or VYX_SIGN_PASSWORD_FILE)
#   -t url      an RFC 3161 time-stamping server for the signatures (or VYX_SIGN_TIMESTAMP_URL)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"

usage() {
  echo "usage: $0 [-a i686|x86_64] [-o folder] [-p program.exe]" \
    "[-c certificate.p12 -w password-file [-t url]] [vyx_darodi.exe]" >&2
  exit 2
}
arch=i686
out=
packed_copy=
while getopts a:o:p:c:w:t: option; do
  case "$option" in
    a) arch=$OPTARG ;;
    o) out=$OPTARG ;;
    p) packed_copy=$OPTARG ;;
    c) VYX_SIGN_PKCS12=$OPTARG ;;
    w) VYX_SIGN_PASSWORD_FILE=$OPTARG ;;
    t) VYX_SIGN_TIMESTAMP_URL=$OPTARG ;;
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

# Signing needs the certificate and its password, both readable; the names reach the signing
# commands that NSIS runs through the environment.
signing=false
sign_packages=()
if [ -n "${VYX_SIGN_PKCS12:-}" ] || [ -n "${VYX_SIGN_PASSWORD_FILE:-}" ]; then
  [ -n "${VYX_SIGN_PKCS12:-}" ] && [ -n "${VYX_SIGN_PASSWORD_FILE:-}" ] ||
    { echo "signing needs both the certificate (-c) and its password file (-w)" >&2; exit 2; }
  [ -r "$VYX_SIGN_PKCS12" ] || { echo "cannot read the certificate $VYX_SIGN_PKCS12" >&2; exit 2; }
  [ -r "$VYX_SIGN_PASSWORD_FILE" ] ||
    { echo "cannot read the password file $VYX_SIGN_PASSWORD_FILE" >&2; exit 2; }
  VYX_SIGN_PKCS12=$(realpath "$VYX_SIGN_PKCS12")
  VYX_SIGN_PASSWORD_FILE=$(realpath "$VYX_SIGN_PASSWORD_FILE")
  export VYX_SIGN_PKCS12 VYX_SIGN_PASSWORD_FILE VYX_SIGN_TIMESTAMP_URL
  signing=true
  sign_packages=(osslsigncode)
fi

# googletest: the build folder is the Windows suites' too, and configures them.
"$root/scripts/deps.sh" cmake make "$(windows_compiler_package "$arch")" \
  "binutils-mingw-w64-${arch//_/-}" googletest nsis "${sign_packages[@]}"

# The time written into the stripped program's header.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
fi
if [ -n "$SOURCE_DATE_EPOCH" ]; then export SOURCE_DATE_EPOCH; else unset SOURCE_DATE_EPOCH; fi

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
nsis_sign=()
if $signing; then
  "$root/scripts/windows_sign.sh" "$stage/vyx_darodi.exe"
  nsis_sign=(-DSIGN="$root/scripts/windows_sign.sh")
fi
mkdir -p "$out"
[ -z "$packed_copy" ] || cp "$stage/vyx_darodi.exe" "$packed_copy"
installer="$(cd "$out" && pwd)/vyx-darodi-$version$installer_name_arch-setup.exe"
# -WX: a warning of makensis fails the build. NSIS leaves the installer behind when signing it
# fails: no installer is left after a failure, nor one from before.
rm -f "$installer"
if ! nice -n 10 makensis -V2 -WX "${nsis_target[@]}" "${nsis_sign[@]}" -DVERSION="$version" \
  -DPROGRAM="$stage/vyx_darodi.exe" -DOUTFILE="$installer" "$root/resources/vyx_darodi.nsi" >&2; then
  rm -f "$installer"
  echo "makensis could not make $installer" >&2
  exit 1
fi
echo "$installer"
