#!/usr/bin/env bash
# Tries the program in a throw-away world: a temporary folder with an HKEY_LOCAL_MACHINE hive that
# registers VYX with an install folder, and COM3 to COM6 mapped to pseudo-terminal pairs made with
# socat. Prints VYX.INI when the window closes; on exit, Ctrl-C included, ends the pairs it started
# and removes the world.
#
# VYX_PROGRAM names an already built program to run instead of building build/app/vyx_darodi.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/deps.sh"
if [ -n "${VYX_PROGRAM:-}" ]; then
  program=$VYX_PROGRAM
else
  "$root/scripts/build.sh" vyx_darodi
  program="$root/build/app/vyx_darodi"
fi

. "$root/scripts/require_display.sh"
require_display "$0"

world=""
program_pid=""
socat_pids=()

cleanup() {
  trap - EXIT INT TERM HUP
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  local pid
  for pid in "${socat_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${socat_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$world" ]; then
    rm -rf "$world"
    echo "Demo world removed."
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

world=$(mktemp -d "${TMPDIR:-/tmp}/vyx-demo.XXXXXX")
install_dir="$world/VYX"
hive_dir="$world/etc/xdg/vyx_darodi"
mkdir -p "$install_dir" "$hive_dir" "$world/config" "$world/dev"

# One socat per port: the program opens the first end; the second is free for a terminal
# program to watch the line.
for number in 3 4 5 6; do
  socat pty,raw,echo=0,link="$world/dev/COM$number" pty,raw,echo=0,link="$world/dev/COM$number.peer" \
    2>>"$world/socat.log" &
  socat_pids+=($!)
done
for attempt in $(seq 100); do
  ready=1
  for number in 3 4 5 6; do
    [ -e "$world/dev/COM$number" ] && [ -e "$world/dev/COM$number.peer" ] || ready=0
  done
  [ "$ready" -eq 1 ] && break
  for pid in "${socat_pids[@]}"; do
    kill -0 "$pid" 2>/dev/null || { echo "socat stopped:" >&2; cat "$world/socat.log" >&2; exit 1; }
  done
  sleep 0.05
done
[ "$ready" -eq 1 ] || { echo "socat made no pseudo-terminals within 5 seconds." >&2; exit 1; }

source "$root/scripts/vyx_hive.sh"
write_vyx_hive "$hive_dir/HKEY_LOCAL_MACHINE.reg" "$install_dir" "$world/dev"

echo "Demo world: $world (VYX installed in $install_dir; COM3 to COM6 are socat pseudo-terminals)"
echo "Pick a port and the line settings, press \"Verifica\", then close the window."

# Qt keeps its runtime files in XDG_RUNTIME_DIR; without one it would leave them in the
# temporary folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$world/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
XDG_CONFIG_DIRS="$world/etc/xdg" XDG_CONFIG_HOME="$world/config" "$program" &
program_pid=$!
status=0
wait "$program_pid" || status=$?
program_pid=""

if [ -f "$install_dir/VYX.INI" ]; then
  echo "VYX.INI as the program left it:"
  cat "$install_dir/VYX.INI"
else
  echo "VYX.INI was not written: no verification succeeded."
fi
exit "$status"
