#!/usr/bin/env bash
# Takes the README's pictures from the current code: the main window, and the success message after
# "Verifica" in the demo world (scripts/demo.sh). Runs on a virtual X display of its own with a
# window manager for the title bars, so the pictures come out the same on every machine; writes
# docs/main_window.png and docs/success_message.png and fails when it cannot take them.
#
# With VYX_SCREENSHOT_CHECKS=FOLDER it also takes, into that folder (keep it outside git), the
# window at Qt's scales 1, 1.25, 1.5 and 2 in the system's fonts, without Liberation Sans Narrow
# and with DejaVu Sans alone (the suite's fontconfig files, tests/app/fontconfig/), for a person to
# look at.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${VYX_SCREENSHOT_DISPLAY:-}" ]; then
  "$root/scripts/deps.sh"
  "$root/scripts/build.sh" vyx_darodi
  exec env VYX_SCREENSHOT_DISPLAY=1 VYX_PROGRAM="$root/build/app/vyx_darodi" \
    xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$0"
fi

source "$root/scripts/x_session.sh"
docs="$root/docs"
mkdir -p "$docs"
scratch=$(mktemp -d)
demo_pid=""
finish() {
  local pid
  for pid in "$demo_pid" "$vyx_wm_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$scratch"
}
trap finish EXIT

fail() {
  echo "screenshots: $*" >&2
  echo "--- demo output ---" >&2
  cat "$scratch/demo.log" >&2 || true
  exit 1
}

snap() { vyx_snap "$1" "$2" "$scratch" || fail "no picture $2"; }

vyx_start_window_manager "$scratch/openbox.log" || fail "no window manager"

TMPDIR="$scratch" "$root/scripts/demo.sh" >"$scratch/demo.log" 2>&1 &
demo_pid=$!

main=$(vyx_wait_window '^USB Manager for VYX' 60) || fail "the main window did not appear"
snap "$main" "$docs/main_window.png"

vyx_press_verifica "$main"
message=$(vyx_wait_window '^Information' 30) || fail "no success message after Verifica"
snap "$message" "$docs/success_message.png"
vyx_press_key "$message" Return
vyx_wait_window_gone '^Information' 30 || fail "the success message did not close"

vyx_close_and_reap "$main" "$demo_pid" 30 || fail "the demo did not end well after its window closed"
demo_pid=""
grep -q '^\[VYX\]' "$scratch/demo.log" || fail "the demo printed no VYX.INI"
echo "Took docs/main_window.png and docs/success_message.png."

if [ -n "${VYX_SCREENSHOT_CHECKS:-}" ]; then
  mkdir -p "$VYX_SCREENSHOT_CHECKS"
  for fonts in system hide_liberation_sans_narrow dejavu_sans_core; do
    for scale in 1 1.25 1.5 2; do
      settings=(QT_SCALE_FACTOR="$scale")
      [ "$fonts" = system ] ||
        settings+=(FONTCONFIG_FILE="$root/tests/app/fontconfig/$fonts.conf")
      env "${settings[@]}" "$VYX_PROGRAM" >"$scratch/check.log" 2>&1 &
      demo_pid=$!
      main=$(vyx_wait_window '^USB Manager for VYX' 60) || fail "no window at $scale, $fonts"
      snap "$main" "$VYX_SCREENSHOT_CHECKS/linux-$scale-$fonts.png"
      vyx_close_and_reap "$main" "$demo_pid" 30 || fail "the window at $scale did not end well"
      demo_pid=""
    done
  done
  echo "Took the window at four scales in three sets of fonts into $VYX_SCREENSHOT_CHECKS."
fi
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
  ! git -C "$root" diff --quiet -- docs/main_window.png docs/success_message.png; then
  echo "The pictures differ from the committed ones: commit the new ones with the change."
fi
