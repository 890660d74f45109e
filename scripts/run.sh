#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" vyx_darodi

. "$root/scripts/require_display.sh"
require_display "$0"
exec "$root/build/app/vyx_darodi"
