#!/usr/bin/env bash
# Drives the real program as a user would: a real X server, VYX registered in a hive of a
# throw-away world, COM3 on a pseudo-terminal pair, a mouse click on "Verifica", and the answer
# found by its window title. Every wait is a bounded poll.
# Usage: verify_on_x11.sh PROGRAM
set -euo pipefail
program=$1
for tool in Xvfb xdotool xdpyinfo socat; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

world=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$world"
}
trap cleanup EXIT

# Polls COMMAND every 0.1 s until it succeeds, for at most 20 s.
poll() {
  for _ in $(seq 200); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for: $*" >&2
  return 1
}

# -noreset: the server stays as it is when its last client leaves, so a probe that comes and goes
# before the program connects changes nothing.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$world/display" 2>/dev/null &
pids+=($!)
poll test -s "$world/display"
export DISPLAY=":$(cat "$world/display")"
# The number is announced before the server takes clients on a loaded machine: wait until one
# connects.
display_up() { xdpyinfo >/dev/null 2>&1; }
poll display_up

socat "pty,raw,echo=0,link=$world/com3" "pty,raw,echo=0,link=$world/com3-peer" &
pids+=($!)
poll test -e "$world/com3"

mkdir -p "$world/xdg/vyx_darodi" "$world/home" "$world/vyx"
cat >"$world/xdg/vyx_darodi/HKEY_LOCAL_MACHINE.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX]
"InstallDir"="$world/vyx"

[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]
"$world/com3"="COM3"
REG

XDG_CONFIG_DIRS="$world/xdg" XDG_CONFIG_HOME="$world/home" "$program" &
pids+=($!)

find_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
shown() { [ -n "$(find_window "$1")" ]; }
gone() { ! shown "$1"; }
poll shown 'USB Manager for VYX'
main=$(find_window 'USB Manager for VYX')
poll xdotool getwindowgeometry "$main" >/dev/null
# The middle of the Verifica button, in the window's own coordinates.
xdotool mousemove --window "$main" 187 210 click 1

poll shown 'Information'
dialog=$(find_window 'Information')
title=$(xdotool getwindowname "$dialog")
[ "$title" = "Information" ] || { echo "dialog title is '$title'" >&2; exit 1; }
# Qt ignores synthetic key events; focus the dialog and type through the XTEST extension instead.
xdotool windowfocus --sync "$dialog" key Return
poll gone 'Information'

expected=$'[VYX]\nPort=COM3\nBaudRate=115200\nStopBits=1\nDataBits=8\nParity=None\nFlowControl=Hardware'
actual=$(cat "$world/vyx/VYX.INI")
if [ "$actual" != "$expected" ]; then
  echo "VYX.INI holds:" >&2
  cat "$world/vyx/VYX.INI" >&2
  exit 1
fi
echo "Verifica wrote VYX.INI and answered in a window titled 'Information'"
