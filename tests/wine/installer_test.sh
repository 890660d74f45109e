#!/usr/bin/env bash
# The Windows installer under Wine, in a throw-away 64-bit prefix, where the 32-bit installer and
# program run under WoW64 as on 64-bit Windows:
# - a silent install (/S) puts the program in Program Files (x86) under a folder named for it, a
#   Start-menu shortcut for all users, and the Uninstall key (32-bit view) with its name, version
#   and publisher;
# - the program starts from the shortcut, shows its window "USB Manager for VYX" and closes;
# - a silent uninstall (waited for with wineserver -w, as the uninstaller runs on from a copy of
#   itself) leaves none of them;
# - a file of the user's in the program's folder survives an uninstall, and with it the folder;
# - VYX's key (HKEY_LOCAL_MACHINE\Software\Falmoria\VYX) and a VYX.INI planted beforehand stay as
#   they were throughout.
#
# Usage: tests/wine/installer_test.sh [installer.exe | --program vyx_darodi.exe]
# Without an argument, scripts/windows_package.sh builds the program and its installer; with
# --program it packages the program given. The program must be the real one: the test waits for its
# main window. Without a display it runs itself under xvfb-run. Where 32-bit programs cannot run,
# it exits with 77 (skipped). Wine's limits: it runs everything as an administrator without UAC
# and has no file virtualisation under Program Files, so neither the elevation prompt nor a
# standard user's redirected writes are shown here.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"

"$root/scripts/deps.sh" wine wine32:i386 wine64 xvfb xauth xdotool
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$0" "$@"
fi
# 77: skipped, as ctest reads it; never a pass.
can_run_32bit || { echo "SKIPPED: this machine runs no 32-bit programs (wine32 needs them)"; exit 77; }

cleanup() { remove_wine_prefix; }
trap cleanup EXIT
case "${1:-}" in
  --program)
    [ $# -eq 2 ] || { echo "usage: $0 [installer.exe | --program vyx_darodi.exe]" >&2; exit 2; }
    packaged=$(mktemp -d)
    trap 'cleanup; rm -rf "$packaged"' EXIT
    installer=$("$root/scripts/windows_package.sh" -o "$packaged" "$2")
    ;;
  "") installer=$("$root/scripts/windows_package.sh") ;;
  *) installer=$1 ;;
esac
[ -f "$installer" ] || { echo "no installer at $installer" >&2; exit 2; }
version=$(sed -n 's/^project(VYXDarodi VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

make_wine_prefix /usr/lib/wine/wine64 win64
drive_c="$wine_prefix/drive_c"
folder="$drive_c/Program Files (x86)/USB Manager for VYX"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/USB Manager for VYX.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\USB Manager for VYX'
vyx_key='HKLM\Software\Falmoria\VYX'
vyx_folder="$drive_c/Program Files (x86)/Falmoria/VYX"

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# Wine's programs, each within two minutes; the 32-bit loader for the 32-bit installer.
wine32() { timeout 120 /usr/lib/wine/wine "$@"; }
wine64() { timeout 120 /usr/lib/wine/wine64 "$@"; }
settle() { timeout 120 /usr/lib/wine/wineserver -w || fail "Wine's processes did not end"; }
# A key's values in the 32-bit registry view as "name|data" lines; nothing when it is missing.
reg_values() {
  wine64 reg query "$1" /reg:32 2>/dev/null | tr -d '\r' |
    sed -n 's/^    \([^ ].*\)    REG_[A-Z_]*    \(.*\)$/\1|\2/p'
}
reg_key_exists() { wine64 reg query "$1" /reg:32 >/dev/null 2>&1; }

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
  wine32 "$installer" /S || fail "the silent install ended with status $?"
  settle
}
uninstall() {
  wine32 "$folder/uninstall.exe" /S || fail "the silent uninstall ended with status $?"
  settle
}

echo "== silent install"
install
[ -f "$folder/vyx_darodi.exe" ] || fail "no vyx_darodi.exe in $folder"
[ "$(pe_machine "$folder/vyx_darodi.exe")" = 014c ] || fail "the installed program is not 32-bit"
[ -f "$folder/uninstall.exe" ] || fail "no uninstall.exe in $folder"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
# The shortcut's target is kept as a plain path in its link information.
grep -aqF 'C:\Program Files (x86)\USB Manager for VYX\vyx_darodi.exe' "$shortcut" 2>/dev/null ||
  fail "the shortcut does not point at the installed program"
quoted_uninstaller='"C:\Program Files (x86)\USB Manager for VYX\uninstall.exe"'
registered=$(reg_values "$uninstall_key")
while IFS='|' read -r name want; do
  got=$(sed -n "s/^$name|//p" <<<"$registered")
  [ "$got" = "$want" ] || fail "Uninstall value $name: '$got', not '$want'"
done <<EOF
DisplayName|USB Manager for VYX
DisplayVersion|$version
Publisher|USB Manager for VYX developers
UninstallString|$quoted_uninstaller
QuietUninstallString|$quoted_uninstaller /S
InstallLocation|C:\\Program Files (x86)\\USB Manager for VYX
EOF
check_vyx_untouched "installing"

echo "== the program starts from the shortcut"
wine32 start /unix "$shortcut" || fail "start of the shortcut ended with status $?"
window=
for _ in $(seq 300); do
  window=$(xdotool search --name '^USB Manager for VYX$' 2>/dev/null | head -n 1) && [ -n "$window" ] &&
    break
  sleep 0.2
done
if [ -n "$window" ]; then
  # The close message, as the window's close button sends it.
  wine32 taskkill /im vyx_darodi.exe >/dev/null || fail "taskkill ended with status $?"
else
  fail "no window 'USB Manager for VYX' within a minute"
  wine32 taskkill /f /im vyx_darodi.exe >/dev/null 2>&1 || true
fi
settle
check_vyx_untouched "running the program"

echo "== silent uninstall"
uninstall
[ ! -e "$folder" ] || fail "the program's folder is left: $(ls -A "$folder" | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is left"
! reg_key_exists "$uninstall_key" || fail "the Uninstall key is left"
check_vyx_untouched "uninstalling"

echo "== a file of the user's in the program's folder stays"
install
printf 'mine\r\n' >"$folder/notes.txt"
uninstall
[ "$(ls -A "$folder" 2>/dev/null)" = notes.txt ] ||
  fail "the folder holds '$(ls -A "$folder" 2>/dev/null | tr '\n' ' ')', not the user's notes.txt alone"
! reg_key_exists "$uninstall_key" || fail "the Uninstall key is left"
check_vyx_untouched "the second install and uninstall"

if [ "$failures" -ne 0 ]; then
  echo "installer: $failures failed"
  exit 1
fi
echo "installer: passed"
