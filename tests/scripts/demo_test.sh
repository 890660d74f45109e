#!/usr/bin/env bash
# Runs scripts/demo.sh as a user would and checks what it leaves behind.
#
#   demo_test.sh CASE...
#
# Cases:
#   verifica    press "Verifica", take the message's OK, close the window: VYX.INI holds the
#               window's choices and is printed; the world and its socat pairs are gone
#   close       close the window without pressing anything: no VYX.INI; the world is gone
#   interrupt   Ctrl-C (SIGINT to the script's process group) while the window is open: the
#               world and its socat pairs are gone
#   no_display  without DISPLAY and WAYLAND_DISPLAY: the xvfb-run hint and no world at all
#
# Needs an X display (ctest runs it under xvfb-run) and VYX_PROGRAM naming the built program.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/x_session.sh"

scratch=$(mktemp -d)
demo_pid=""
finish() {
  if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2>/dev/null; then kill -- "-$demo_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap finish EXIT

failures=0
case_name=""
fail() {
  echo "FAIL [$case_name]: $*" >&2
  echo "--- demo output ---" >&2
  cat "$scratch/$case_name.log" >&2 || true
  failures=$((failures + 1))
  return 1
}

# Starts the demo as a terminal's shell would: in a process group of its own, with Ctrl-C not
# ignored (job control on), and its temporary folder inside this test's scratch folder.
start_demo() {
  mkdir -p "$scratch/$case_name.tmp"
  set -m
  TMPDIR="$scratch/$case_name.tmp" "$root/scripts/demo.sh" >"$scratch/$case_name.log" 2>&1 &
  demo_pid=$!
  set +m
}

# Waits for the demo to end and keeps its exit status in demo_status.
demo_status=""
end_of_demo() {
  vyx_wait_process "$demo_pid" 30 || return 1
  demo_status=0
  wait "$demo_pid" || demo_status=$?
  demo_pid=""
}

demo_world() {
  sed -n 's/^Demo world: \([^ ]*\) .*/\1/p' "$scratch/$case_name.log"
}

# The world is removed and no socat that was started for it still runs.
check_world_gone() {
  local world
  world=$(demo_world)
  [ -n "$world" ] || { fail "the demo named no world"; return 1; }
  [ ! -e "$world" ] || { fail "the world $world is still there"; return 1; }
  [ -z "$(ls -A "$scratch/$case_name.tmp")" ] || { fail "the temporary folder is not empty"; return 1; }
  if pgrep -f -- "link=$world/" >/dev/null; then fail "a socat pair of $world still runs"; return 1; fi
}

case_verifica() {
  start_demo
  local main message
  main=$(vyx_wait_window '^USB Manager for VYX' 60) || { fail "no main window"; return 1; }
  grep -q 'press "Verifica"' "$scratch/$case_name.log" || { fail "no line saying what to do"; return 1; }
  vyx_press_verifica "$main" || { fail "cannot click Verifica"; return 1; }
  message=$(vyx_wait_window '^Information' 30) || { fail "no success message"; return 1; }
  vyx_press_key "$message" Return || { fail "cannot press Return"; return 1; }
  vyx_wait_window_gone '^Information' 30 || { fail "the message stayed"; return 1; }
  vyx_close_window "$main" || { fail "cannot close the window"; return 1; }
  end_of_demo || { fail "the demo did not end"; return 1; }
  [ "$demo_status" -eq 0 ] || { fail "exit status $demo_status"; return 1; }
  # The window's design choices: COM3, 115200 baud, 8 data bits, 1 stop bit, no parity, hardware
  # flow control; the basic keys in their stored order.
  local expected printed
  expected=$'[VYX]\nPort=COM3\nBaudRate=115200\nStopBits=1\nDataBits=8\nParity=None\nFlowControl=Hardware'
  printed=$(sed -n '/^VYX.INI as the program left it:$/,$p' "$scratch/$case_name.log" |
    sed '1d;/^Demo world removed.$/d' | tr -d '\r' | sed '/^$/d')
  [ "$printed" = "$expected" ] || { fail "printed VYX.INI differs: $printed"; return 1; }
  check_world_gone
}

case_close() {
  start_demo
  local main
  main=$(vyx_wait_window '^USB Manager for VYX' 60) || { fail "no main window"; return 1; }
  vyx_close_window "$main" || { fail "cannot close the window"; return 1; }
  end_of_demo || { fail "the demo did not end"; return 1; }
  [ "$demo_status" -eq 0 ] || { fail "exit status $demo_status"; return 1; }
  grep -q '^VYX.INI was not written' "$scratch/$case_name.log" || { fail "no word on VYX.INI"; return 1; }
  check_world_gone
}

case_interrupt() {
  start_demo
  local world
  vyx_wait_window '^USB Manager for VYX' 60 >/dev/null || { fail "no main window"; return 1; }
  world=$(demo_world)
  [ -d "$world" ] || { fail "no world while the window is open"; return 1; }
  pgrep -f -- "link=$world/" >/dev/null || { fail "no socat pair while the window is open"; return 1; }
  kill -INT -- "-$demo_pid"
  end_of_demo || { fail "the demo did not end on Ctrl-C"; return 1; }
  [ "$demo_status" -eq 130 ] || { fail "exit status $demo_status, not 130"; return 1; }
  vyx_wait_window_gone '^USB Manager for VYX' 10 || { fail "the window stayed"; return 1; }
  check_world_gone
}

case_no_display() {
  mkdir -p "$scratch/$case_name.tmp"
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$scratch/$case_name.tmp" "$root/scripts/demo.sh" \
    >"$scratch/$case_name.log" 2>&1 </dev/null || status=$?
  [ "$status" -ne 0 ] || { fail "succeeded without a display"; return 1; }
  grep -q 'xvfb-run -a -s "-screen 0 1024x768x24" .*scripts/demo.sh' "$scratch/$case_name.log" ||
    { fail "no xvfb-run hint"; return 1; }
  [ -z "$(ls -A "$scratch/$case_name.tmp")" ] || { fail "a world was made"; return 1; }
}

[ -n "${VYX_PROGRAM:-}" ] || { echo "VYX_PROGRAM must name the built program." >&2; exit 2; }
[ $# -gt 0 ] || { echo "usage: demo_test.sh CASE..." >&2; exit 2; }
for case_name in "$@"; do
  if "case_$case_name"; then echo "ok [$case_name]"; fi
done
[ "$failures" -eq 0 ]
