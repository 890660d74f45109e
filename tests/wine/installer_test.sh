#!/usr/bin/env bash
# The Windows installer under Wine, in a throw-away 64-bit prefix, where the 32-bit installer and
# program run under WoW64 as on 64-bit Windows:
# - a silent install (/S) puts the program in Program Files (x86) under a folder named for it, a
#   Start-menu shortcut for all users, and the Uninstall key (32-bit view) with its name, version
#   and publisher, and nothing of them in Program Files or the 64-bit view;
# - the program starts from the shortcut, shows its window "USB Manager for VYX" and closes;
# - a silent uninstall (waited for with wineserver -w, as the uninstaller runs on from a copy of
#   itself) leaves none of them;
# - a file of the user's in the program's folder survives an uninstall, and with it the folder;
# - VYX's key (HKEY_LOCAL_MACHINE\Software\Falmoria\VYX) and a VYX.INI planted beforehand stay as
#   they were throughout.
#
# Where 32-bit programs cannot run, the same checks run on the 64-bit installer that
# scripts/windows_package.sh -a x86_64 makes from the same NSIS script with the x86-64 program,
# under wine64: being a 64-bit program it installs in Program Files and registers in the 64-bit
# view, and the test checks those places instead (and that nothing lands in Program Files (x86) or
# the 32-bit view). VYX's key stays in the 32-bit view and its VYX.INI under Program Files (x86),
# where VYX's own 32-bit installer puts them, for both.
#
# Usage: tests/wine/installer_test.sh [installer.exe | --program vyx_darodi.exe]
# Without an argument, scripts/windows_package.sh builds the program of this machine's build
# (scripts/windows_common.sh's windows_arch) and its installer; with --program it packages the
# program given. An installer or program given is checked as the build its PE machine names. The
# program must be the real one: the test waits for its main window. Without a display it runs
# itself under xvfb-run. It exits with 77 (skipped) only where Wine cannot run that build here.
# Wine's limits: it runs everything as an administrator without UAC and has no file
# virtualisation under Program Files, so neither the elevation prompt nor a standard user's
# redirected writes are shown here.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"

# The build to check: the one of the installer or program given, else this machine's.
case "${1:-}" in
  --program)
    [ $# -eq 2 ] || { echo "usage: $0 [installer.exe | --program vyx_darodi.exe]" >&2; exit 2; }
    arch=$(windows_arch_of "$2") || exit 2
    ;;
  "") arch=$(windows_arch) || exit 2 ;;
  *)
    [ -f "$1" ] || { echo "no installer at $1" >&2; exit 2; }
    arch=$(windows_arch_of "$1") || exit 2
    ;;
esac
# 77: skipped, as ctest reads it; never a pass.
windows_wine_deps "$arch" xvfb xauth xdotool || exit $?
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$0" "$@"
fi
echo "installer: $(windows_build_description "$arch")"
loader=$(windows_loader "$arch")

cleanup() { remove_wine_prefix; }
trap cleanup EXIT
# The packaging script's standard output is the installer's path and nothing else, also when the
# packages it needs had to be installed first (made to happen with VYX_DEPS_ASSUME_MISSING).
package() {
  local out
  out=$(VYX_DEPS_ASSUME_MISSING=nsis "$root/scripts/windows_package.sh" "$@") || return
  if [ "$(wc -l <<<"$out")" -ne 1 ] || [ ! -f "$out" ]; then
    printf 'scripts/windows_package.sh printed more than one existing path:\n%s\n' "$out" >&2
    return 1
  fi
  echo "$out"
}
case "${1:-}" in
  --program)
    packaged=$(mktemp -d)
    trap 'cleanup; rm -rf "$packaged"' EXIT
    installer=$(package -a "$arch" -o "$packaged" "$2") || exit 2
    ;;
  "") installer=$(package -a "$arch") || exit 2 ;;
  *) installer=$1 ;;
esac
[ -f "$installer" ] || { echo "no installer at $installer" >&2; exit 2; }
version=$(sed -n 's/^project(VYXDarodi VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

# Where the installer of this build puts the program and registers it, and where it must not: a
# 32-bit installer gets Program Files (x86) and the 32-bit registry view, a 64-bit one Program
# Files and the 64-bit view.
if [ "$arch" = i686 ]; then
  program_files='Program Files (x86)' other_program_files='Program Files'
  view=32 other_view=64
else
  program_files='Program Files' other_program_files='Program Files (x86)'
  view=64 other_view=32
fi

make_wine_prefix /usr/lib/wine/wine64 win64
drive_c="$wine_prefix/drive_c"
folder="$drive_c/$program_files/USB Manager for VYX"
other_folder="$drive_c/$other_program_files/USB Manager for VYX"
folder_path="C:\\$program_files\\USB Manager for VYX"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/USB Manager for VYX.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\USB Manager for VYX'
# VYX's own installer is 32-bit: its key is in the 32-bit view, its folder in Program Files (x86).
vyx_key='HKLM\Software\Falmoria\VYX'
vyx_folder="$drive_c/Program Files (x86)/Falmoria/VYX"

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# Wine's programs, each within two minutes: the installer, its uninstaller and the program under
# the loader of their build; Wine's own reg under wine64.
wine_arch() { timeout 120 "$loader" "$@"; }
wine64() { timeout 120 /usr/lib/wine/wine64 "$@"; }
settle() { timeout 120 /usr/lib/wine/wineserver -w || fail "Wine's processes did not end"; }
# A key's values in the registry view $2 (32 or 64) as "name|data" lines; nothing when it is
# missing.
reg_values() {
  { wine64 reg query "$1" "/reg:$2" 2>/dev/null || true; } | tr -d '\r' |
    sed -n 's/^    \([^ ].*\)    REG_[A-Z_]*    \(.*\)$/\1|\2/p'
}
# Whether the key $1 is in the registry view $2.
reg_key_exists() { wine64 reg query "$1" "/reg:$2" >/dev/null 2>&1; }

# VYX as its own installer leaves it: the key in the 32-bit view and its settings file.
wine64 reg add "$vyx_key" /v InstallDir /t REG_SZ /d 'C:\Program Files (x86)\Falmoria\VYX' \
  /reg:32 /f >/dev/null
mkdir -p "$vyx_folder"
printf '[VYX]\r\nPort=COM3\r\nBaudRate=9600\r\n' >"$vyx_folder/VYX.INI"
vyx_state() {
  wine64 reg query "$vyx_key" /s /reg:32 2>&1 | tr -d '\r'
  sha256sum "$vyx_folder/VYX.INI" 2>&1 | cut -d' ' -f1
  stat -c '%Y' "$vyx_folder/VYX.INI" 2>&1
}
vyx_before=$(vyx_state)
check_vyx_untouched() {
  [ "$(vyx_state)" = "$vyx_before" ] || fail "$1 changed VYX's key or VYX.INI"
}

install() {
  wine_arch "$installer" /S || fail "the silent install ended with status $?"
  settle
}
uninstall() {
  wine_arch "$folder/uninstall.exe" /S || fail "the silent uninstall ended with status $?"
  settle
}

echo "== silent install"
[ "$(pe_machine "$installer")" = "$(windows_pe_machine "$arch")" ] ||
  fail "the installer is not an $arch program"
install
[ -f "$folder/vyx_darodi.exe" ] || fail "no vyx_darodi.exe in $folder"
[ "$(pe_machine "$folder/vyx_darodi.exe")" = "$(windows_pe_machine "$arch")" ] ||
  fail "the installed program is not the $arch build"
[ -f "$folder/uninstall.exe" ] || fail "no uninstall.exe in $folder"
[ ! -e "$other_folder" ] || fail "the installer made $other_folder"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
# The shortcut's target is kept as a plain path in its link information.
grep -aqF "$folder_path\\vyx_darodi.exe" "$shortcut" 2>/dev/null ||
  fail "the shortcut does not point at the installed program"
quoted_uninstaller="\"$folder_path\\uninstall.exe\""
registered=$(reg_values "$uninstall_key" "$view")
while IFS='|' read -r name want; do
  got=$(sed -n "s/^$name|//p" <<<"$registered")
  [ "$got" = "$want" ] || fail "Uninstall value $name: '$got', not '$want'"
done <<EOF
DisplayName|USB Manager for VYX
DisplayVersion|$version
Publisher|USB Manager for VYX developers
UninstallString|$quoted_uninstaller
QuietUninstallString|$quoted_uninstaller /S
InstallLocation|$folder_path
EOF
! reg_key_exists "$uninstall_key" "$other_view" ||
  fail "an Uninstall key is in the $other_view-bit registry view"
check_vyx_untouched "installing"

echo "== the program starts from the shortcut"
wine_arch start /unix "$shortcut" || fail "start of the shortcut ended with status $?"
window=
for _ in $(seq 300); do
  window=$(xdotool search --name '^USB Manager for VYX$' 2>/dev/null | head -n 1) && [ -n "$window" ] &&
    break
  sleep 0.2
done
if [ -n "$window" ]; then
  # The close message, as the window's close button sends it.
  wine_arch taskkill /im vyx_darodi.exe >/dev/null || fail "taskkill ended with status $?"
else
  fail "no window 'USB Manager for VYX' within a minute"
  wine_arch taskkill /f /im vyx_darodi.exe >/dev/null 2>&1 || true
fi
settle
check_vyx_untouched "running the program"

echo "== silent uninstall"
uninstall
[ ! -e "$folder" ] || fail "the program's folder is left: $(ls -A "$folder" | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is left"
! reg_key_exists "$uninstall_key" "$view" || fail "the Uninstall key is left"
check_vyx_untouched "uninstalling"

echo "== a file of the user's in the program's folder stays"
install
printf 'mine\r\n' >"$folder/notes.txt"
uninstall
[ "$(ls -A "$folder" 2>/dev/null)" = notes.txt ] ||
  fail "the folder holds '$(ls -A "$folder" 2>/dev/null | tr '\n' ' ')', not the user's notes.txt alone"
! reg_key_exists "$uninstall_key" "$view" || fail "the Uninstall key is left"
check_vyx_untouched "the second install and uninstall"

if [ "$failures" -ne 0 ]; then
  echo "installer: $failures failed"
  exit 1
fi
echo "installer: passed"
