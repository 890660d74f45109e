#!/usr/bin/env bash
# Takes the README's picture of the Windows program: the real vyx_darodi.exe under Wine (the 32-bit
# build under WoW64, or where 32-bit programs cannot run the x86-64 build under wine64, which draws
# the same window), in a throw-away 64-bit prefix with Wine's own fonts (its MS Sans Serif), on a
# virtual X display of its own with Openbox drawing the title bar as for the Linux pictures.
# Writes docs/windows_main_window.png, then the same window on screens of 150 % and 200 % (the
# prefix's LogPixels at 144 and 192) as docs/windows_main_window_150.png and _200.png, and fails
# when it cannot take them.
#
# With VYX_SCREENSHOT_CHECKS=FOLDER it also takes, into that folder (keep it outside git), the
# window at 96, 120, 144, 168, 192, 240 and 288 pixels per inch, with Wine's fonts and without
# them (another font then stands in for MS Sans Serif), for a person to look at.
#
# The window reads nothing and opens no port until "Verifica" is pressed, and nothing presses it
# here: no COM port is mapped or opened (Wine links COM1 to /dev/ttyS0; it stays untouched).
#
# Usage: scripts/windows_screenshots.sh [vyx_darodi.exe]
# Without an argument it builds the program of this machine's build (scripts/windows_common.sh's
# windows_arch: build-windows-i686 where 32-bit programs run, else build-windows-x86_64); a program
# given runs under the loader of its PE machine. Exits with 77 (skipped) only where Wine cannot run
# that build here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"

if [ -z "${VYX_SCREENSHOT_DISPLAY:-}" ]; then
  if [ $# -ge 1 ]; then
    program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    arch=$(windows_arch_of "$program") || exit 2
  else
    program=
    arch=$(windows_arch) || exit 2
  fi
  windows_wine_deps "$arch" "$(windows_compiler_package "$arch")" fonts-wine || exit $?
  echo "windows screenshots: $(windows_build_description "$arch")"
  [ -n "$program" ] || program=$(build_windows_program "$arch")
  exec env VYX_SCREENSHOT_DISPLAY=1 xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$0" "$program"
fi
program=$1
loader=$(windows_loader "$(windows_arch_of "$program")")

source "$root/scripts/x_session.sh"
scratch=$(mktemp -d)
program_pid=""
finish() {
  local pid
  for pid in "$program_pid" "$vyx_wm_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  remove_wine_prefix
  for pid in "$program_pid" "$vyx_wm_pid"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap finish EXIT
fail() {
  echo "windows screenshots: $*" >&2
  exit 1
}

vyx_start_window_manager "$scratch/openbox.log" || fail "no window manager"
make_wine_prefix /usr/lib/wine/wine64 win64

# Starts the program on a screen of the given pixels per inch, takes its window into the file
# given, and closes it.
picture() {
  /usr/lib/wine/wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" \
    /f >/dev/null 2>&1
  "$loader" "$program" >"$scratch/program.log" 2>&1 &
  program_pid=$!
  main=$(vyx_wait_window '^USB Manager for VYX$' 120) || {
    cat "$scratch/program.log" >&2
    fail "the window did not appear"
  }
  vyx_snap "$main" "$2" "$scratch" || fail "no picture $2"
  vyx_close_and_reap "$main" "$program_pid" 30 ||
    fail "the program did not end well after its window closed"
  program_pid=""
}

if [ -n "${VYX_SCREENSHOT_CHECKS:-}" ]; then
  mkdir -p "$VYX_SCREENSHOT_CHECKS"
  for fonts in without-wine-fonts with-wine-fonts; do
    [ "$fonts" = with-wine-fonts ] && add_wine_fonts
    for dpi in 96 120 144 168 192 240 288; do
      picture "$dpi" "$VYX_SCREENSHOT_CHECKS/windows-$dpi-$fonts.png"
    done
  done
  echo "Took the window at seven resolutions, with and without Wine's fonts, into" \
    "$VYX_SCREENSHOT_CHECKS."
else
  add_wine_fonts
fi

mkdir -p "$root/docs"
pictures=(docs/windows_main_window.png docs/windows_main_window_150.png
          docs/windows_main_window_200.png)
picture 96 "$root/${pictures[0]}"
picture 144 "$root/${pictures[1]}"
picture 192 "$root/${pictures[2]}"
echo "Took ${pictures[*]}."
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
  ! git -C "$root" diff --quiet -- "${pictures[@]}" 2>/dev/null; then
  echo "The pictures differ from the committed ones: commit the new ones with the change."
fi
