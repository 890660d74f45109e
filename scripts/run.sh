#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" vyx_darodi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
There is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).
Run it on a virtual X display instead:
  xvfb-run -a -s "-screen 0 1024x768x24" $0
MSG
  exit 1
fi
exec "$root/build/app/vyx_darodi"
