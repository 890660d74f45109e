#!/usr/bin/env bash
# Shows how Wine draws a group box's caption in the system's colours: tests/wine/group_box_window.c,
# the least window with the program's kinds of captions and no code of the program's, built with
# the program's manifest (common controls 6, drawn with Wine's theme) and without it (the classic
# controls), first in the prefix's own colours, then in light text on a dark button face set by
# hand in the prefix (HKCU\Control Panel\Colors), as a high-contrast scheme sets them. It takes one
# picture of each of the four into the folder given (default: a new one under /tmp) and prints
# where. A look, not a check: it fails only when it cannot take the pictures.
#
# What it showed with Wine 8.0: with the manifest, the caption "Virtual COM" is drawn in the
# theme's dark text on the dark face, and cannot be seen; the classic controls draw it in the
# scheme's light window text. The radio button's and the label's captions show in both.
#
# Usage: tests/wine/group_box_colours.sh [folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"

if [ -z "${VYX_SCREENSHOT_DISPLAY:-}" ]; then
  windows_wine_deps x86_64 g++-mingw-w64-x86-64-posix fonts-wine xvfb xdotool imagemagick ||
    exit $?
  folder=${1:-$(mktemp -d /tmp/vyx-group-box.XXXXXX)}
  mkdir -p "$folder"
  exec env VYX_SCREENSHOT_DISPLAY=1 xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$0" \
    "$(cd "$folder" && pwd)"
fi
folder=$1
# shellcheck source=scripts/x_session.sh
source "$root/scripts/x_session.sh"
scratch=$(mktemp -d)
finish() {
  [ -z "${vyx_wm_pid:-}" ] || kill "$vyx_wm_pid" 2>/dev/null || true
  remove_wine_prefix
  rm -rf "$scratch"
}
trap finish EXIT

printf '1 24 "%s"\n' "$root/resources/vyx_darodi.manifest" >"$scratch/manifest.rc"
x86_64-w64-mingw32-windres "$scratch/manifest.rc" -O coff -o "$scratch/manifest.o"
for kind in themed classic; do
  objects=()
  [ "$kind" = themed ] && objects=("$scratch/manifest.o")
  x86_64-w64-mingw32-gcc -municode -mwindows -O1 -Wall -Wextra -Werror \
    -o "$scratch/$kind.exe" "$root/tests/wine/group_box_window.c" "${objects[@]}"
done

vyx_start_window_manager "$scratch/openbox.log"
make_wine_prefix /usr/lib/wine/wine64 win64
add_wine_fonts

picture() {
  /usr/lib/wine/wine64 "$scratch/$2.exe" >/dev/null 2>&1 &
  local pid=$! window
  window=$(vyx_wait_window '^Group box$' 60)
  vyx_snap "$window" "$folder/$1-$2.png" "$scratch"
  vyx_close_and_reap "$window" "$pid" 30
}
picture system-colours themed
picture system-colours classic
while read -r name value; do
  /usr/lib/wine/wine64 reg add 'HKCU\Control Panel\Colors' /v "$name" /d "$value" /f >/dev/null 2>&1
done <<'COLOURS'
ButtonFace 0 0 0
ButtonText 255 255 255
Window 0 0 0
WindowText 255 255 255
ButtonShadow 255 255 255
ButtonHilight 255 255 255
ButtonDkShadow 255 255 255
ButtonLight 255 255 255
COLOURS
/usr/lib/wine/wineserver -w
picture light-on-dark themed
picture light-on-dark classic
echo "Pictures in $folder: $(cd "$folder" && echo ./*.png)"
