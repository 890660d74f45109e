#!/usr/bin/env bash
# Takes the README's pictures from the current code: the main window, and the success message after
# "Verifica" in the demo world (scripts/demo.sh). Runs on a virtual X display of its own with a
# window manager for the title bars, so the pictures come out the same on every machine; writes
# docs/main_window.png and docs/success_message.png and fails when it cannot take them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${VYX_SCREENSHOT_DISPLAY:-}" ]; then
  "$root/scripts/deps.sh"
  "$root/scripts/build.sh" vyx_darodi
  exec env VYX_SCREENSHOT_DISPLAY=1 VYX_PROGRAM="$root/build/app/vyx_darodi" \
    xvfb-run -a -s "-screen 0 1024x768x24" "$0"
fi

source "$root/scripts/x_session.sh"
docs="$root/docs"
mkdir -p "$docs"
scratch=$(mktemp -d)
demo_pid=""
wm_pid=""
finish() {
  local pid
  for pid in "$demo_pid" "$wm_pid"; do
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

# A window with its title bar, once two pictures in a row agree (the window has drawn itself and
# the window manager has marked it active); without time stamps, so that an unchanged window gives
# an unchanged file.
snap() {
  local window=$1 target=$2 attempt
  for attempt in $(seq 50); do
    import -window "$window" -frame -define png:exclude-chunks=date,time "png:$scratch/next.png" ||
      fail "cannot take the picture $target"
    if [ -f "$scratch/last.png" ] && cmp -s "$scratch/next.png" "$scratch/last.png"; then
      mv "$scratch/next.png" "$target"
      rm -f "$scratch/last.png"
      return 0
    fi
    mv "$scratch/next.png" "$scratch/last.png"
    sleep 0.2
  done
  fail "the window kept changing; no steady picture for $target"
}

openbox --config-file "$root/scripts/openbox_rc.xml" >"$scratch/openbox.log" 2>&1 &
wm_pid=$!
for attempt in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm_pid" 2>/dev/null || { cat "$scratch/openbox.log" >&2; fail "the window manager stopped"; }
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
  fail "the window manager did not start within 10 seconds"

TMPDIR="$scratch" "$root/scripts/demo.sh" >"$scratch/demo.log" 2>&1 &
demo_pid=$!

main=$(vyx_wait_window '^USB Manager for VYX' 60) || fail "the main window did not appear"
snap "$main" "$docs/main_window.png"

vyx_press_verifica "$main"
message=$(vyx_wait_window '^Information' 30) || fail "no success message after Verifica"
snap "$message" "$docs/success_message.png"
vyx_press_key "$message" Return
vyx_wait_window_gone '^Information' 30 || fail "the success message did not close"

vyx_close_window "$main"
vyx_wait_process "$demo_pid" 30 || fail "the demo did not end after its window closed"
status=0
wait "$demo_pid" || status=$?
demo_pid=""
[ "$status" -eq 0 ] || fail "the demo ended with status $status"
grep -q '^\[VYX\]' "$scratch/demo.log" || fail "the demo printed no VYX.INI"
echo "Took docs/main_window.png and docs/success_message.png."
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
  ! git -C "$root" diff --quiet -- docs/main_window.png docs/success_message.png; then
  echo "The pictures differ from the committed ones: commit the new ones with the change."
fi
