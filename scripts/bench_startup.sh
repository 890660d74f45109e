#!/usr/bin/env bash
# Times the program from process start to its window shown (the first map of its top-level window)
# and reads its resident memory at that moment, beside a minimal Qt Widgets program that shows one
# empty window; all built in Release, all run the same way on an X server of their own (Xvfb, no
# window manager), interleaved. A third program, the empty window with one word of text, shows on
# stderr what any text costs (Qt's font database); it is not part of the JSON line. The program
# runs as a user runs it: with an HKEY_LOCAL_MACHINE hive that registers VYX, in a temporary folder.
# Usage: scripts/bench_startup.sh [runs]   (default 20)
# Prints one JSON line on stdout:
#   {"ours":{"start_ms":M,"rss_kb":M},"qt":{"start_ms":M,"rss_kb":M}}   (medians)
# Each run's figures and a summary go to stderr.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
build="$root/build-release"

"$root/scripts/deps.sh" dbus-daemon >&2
# A build folder of its own: the programs are timed as shipped, in Release.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVYX_GUI=ON -DVYX_TESTS=OFF \
  -DVYX_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target vyx_darodi bench_peer_minimal_qt_window \
  bench_peer_minimal_qt_label >&2

world=$(mktemp -d "${TMPDIR:-/tmp}/vyx-bench.XXXXXX")
trap 'rm -rf "$world"' EXIT
install_dir="$world/VYX"
hive_dir="$world/etc/xdg/vyx_darodi"
mkdir -p "$install_dir" "$hive_dir" "$world/config" "$world/dev"
mkdir -m 700 "$world/runtime"
source "$root/scripts/vyx_hive.sh"
write_vyx_hive "$hive_dir/HKEY_LOCAL_MACHINE.reg" "$install_dir" "$world/dev"

# A session bus, as a desktop session has: without one, every Qt program forks dbus-launch at
# start-up, a cost no desktop user pays.
summary=$(env XDG_CONFIG_DIRS="$world/etc/xdg" XDG_CONFIG_HOME="$world/config" \
  XDG_RUNTIME_DIR="$world/runtime" dbus-run-session -- \
  /usr/bin/python3 "$root/bench/peers/startup_driver.py" --runs "$runs" \
  ours="$build/app/vyx_darodi" qt="$build/bench/bench_peer_minimal_qt_window" \
  label="$build/bench/bench_peer_minimal_qt_label")

/usr/bin/python3 - "$summary" <<'PY'
import json, sys
figures = json.loads(sys.argv[1])
ours, qt, label = figures["ours"], figures["qt"], figures["label"]
rows = (("start_ms", "shown, ms"), ("paint_ms", "first paint, ms"), ("cpu_ms", "CPU to shown, ms"),
        ("rss_kb", "VmRSS, kB"), ("hwm_kb", "VmHWM, kB"), ("paint_rss_kb", "VmRSS at paint, kB"))
def ratio(a, b):
    return f"{a / b:.2f}x" if a and b else "-"
print("Medians; shown = first map of the top-level window; memory and CPU time read then;\n"
      "first paint = first Damage report on it after the map.", file=sys.stderr)
print(f"  {'':<18} {'ours':>9} {'empty Qt':>9} {'ours/empty':>10} {'Qt+text':>9} "
      f"{'ours/text':>9}", file=sys.stderr)
for key, name in rows:
    print(f"  {name:<18} {ours[key]!s:>9} {qt[key]!s:>9} {ratio(ours[key], qt[key]):>10} "
          f"{label[key]!s:>9} {ratio(ours[key], label[key]):>9}", file=sys.stderr)
print(json.dumps({name: {"start_ms": f["start_ms"], "rss_kb": f["rss_kb"]}
                  for name, f in (("ours", ours), ("qt", qt))}, separators=(",", ":")))
PY
