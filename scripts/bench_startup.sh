#!/usr/bin/env bash
# Times the program from process start to its window shown (the first map of its top-level window)
# and reads its resident memory at that moment, beside a minimal Qt Widgets program that shows one
# empty window; both built in Release, both run the same way on an X server of their own (Xvfb, no
# window manager), interleaved. The program runs as a user runs it: with an HKEY_LOCAL_MACHINE hive
# that registers VYX, in a temporary folder.
# Usage: scripts/bench_startup.sh [runs]   (default 20)
# Prints one JSON line on stdout:
#   {"ours":{"start_ms":M,"rss_kb":M},"qt":{"start_ms":M,"rss_kb":M}}   (medians)
# Each run's figures and a summary go to stderr.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
build="$root/build-release"

"$root/scripts/deps.sh" >&2
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVYX_TESTS=OFF >&2
fi
cmake --build "$build" -j "$(nproc)" --target vyx_darodi bench_peer_minimal_qt_window >&2

world=$(mktemp -d "${TMPDIR:-/tmp}/vyx-bench.XXXXXX")
trap 'rm -rf "$world"' EXIT
install_dir="$world/VYX"
hive_dir="$world/etc/xdg/vyx_darodi"
mkdir -p "$install_dir" "$hive_dir" "$world/config" "$world/dev"
mkdir -m 700 "$world/runtime"
{
  echo 'Windows Registry Editor Version 5.00'
  echo
  echo '[HKEY_LOCAL_MACHINE\Software\Falmoria\VYX]'
  echo "\"InstallDir\"=\"$install_dir\""
  echo
  echo '[HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM]'
  for number in 3 4 5 6; do echo "\"$world/dev/COM$number\"=\"COM$number\""; done
} >"$hive_dir/HKEY_LOCAL_MACHINE.reg"

summary=$(env XDG_CONFIG_DIRS="$world/etc/xdg" XDG_CONFIG_HOME="$world/config" \
  XDG_RUNTIME_DIR="$world/runtime" \
  /usr/bin/python3 "$root/bench/peers/startup_driver.py" --runs "$runs" \
  ours="$build/app/vyx_darodi" qt="$build/bench/bench_peer_minimal_qt_window")

/usr/bin/python3 - "$summary" <<'PY'
import json, sys
figures = json.loads(sys.argv[1])
ours, qt = figures["ours"], figures["qt"]
def ratio(key):
    return f"{ours[key] / qt[key]:.2f}x" if ours.get(key) and qt.get(key) else "-"
print("Start-up to the window shown (first map), median; resident memory at that moment:",
      file=sys.stderr)
for key, label in (("start_ms", "shown, ms"), ("paint_ms", "first paint, ms"),
                   ("cpu_ms", "CPU time, ms"),
                   ("rss_kb", "VmRSS, kB"), ("hwm_kb", "VmHWM, kB")):
    print(f"  {label:<16} ours {ours[key]!s:>9}  minimal Qt {qt[key]!s:>9}  {ratio(key)}",
          file=sys.stderr)
print(json.dumps({name: {"start_ms": f["start_ms"], "rss_kb": f["rss_kb"]}
                  for name, f in (("ours", ours), ("qt", qt))}, separators=(",", ":")))
PY
