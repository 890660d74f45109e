#!/usr/bin/env bash
# The Windows program beside the least a native window takes, under the same Wine and in the same
# Wine prefix: start-up to the window shown, resident memory then, and a close request to the end
# of the process, each as a ratio (program / minimal window). The minimal window is
# bench/peers/minimal_win32_window.cpp; beside them, bench/peers/win32_controls_window.cpp is a
# bare window with the program's kinds of controls and its manifest, what such a window costs
# without any code of ours. All three are targets of the same cross build and run stripped, as the
# installer ships the program. Runs alternate between them (bench/peers/
# windows_program_driver.py); the figures are medians.
#
# On an X server of its own (Xvfb), first with a window manager (Openbox), as on a desktop, then
# without one: there Wine's X11 driver waits up to two seconds, when a window is hidden, for a
# manager to confirm that it took the window, and the close figure shows that wait instead of the
# program (see the README). A Wine program stays running in the prefix throughout, so that Wine's
# own processes (its desktop, services) run as in a session and are not started again for each run.
#
# Nothing presses "Verifica": no COM port is mapped or opened (Wine links COM1 to /dev/ttyS0; it
# stays untouched). A benchmark: it prints the figures and fails only when it cannot take them.
#
# Usage: bench/windows_program.sh [runs]   (default 9)
# The build is the one the other Windows scripts choose (scripts/windows_common.sh: windows_arch):
# build-windows-<arch>, the program and the two references' targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"

if [ -z "${VYX_BENCH_DISPLAY:-}" ]; then
  runs=${1:-9}
  arch=$(windows_arch) || exit 2
  windows_wine_deps "$arch" "$(windows_compiler_package "$arch")" fonts-wine || exit $?
  echo "windows program benchmark: $(windows_build_description "$arch")" >&2
  program=$(build_windows_program "$arch")
  nice -n 10 cmake --build "$root/build-windows-$arch" --target bench_peer_minimal_win32_window \
    bench_peer_win32_controls_window -j "$(nproc)" >&2
  exec env VYX_BENCH_DISPLAY=1 xvfb-run -a -s "-noreset -screen 0 1024x768x24" \
    "$0" "$runs" "$arch" "$program" "$root/build-windows-$arch/bench"
fi
runs=$1 arch=$2 program=$3 peers=$4

source "$root/scripts/x_session.sh"
scratch=$(mktemp -d)
resident_pid=""
finish() {
  exec 8>&- 2>/dev/null || true
  local pid
  for pid in "$resident_pid" "$vyx_wm_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  remove_wine_prefix
  for pid in "$resident_pid" "$vyx_wm_pid"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap finish EXIT

loader=$(windows_loader "$arch")
strip=${arch}-w64-mingw32-strip
"$strip" -o "$scratch/ours.exe" "$program"
"$strip" -o "$scratch/minimal.exe" "$peers/bench_peer_minimal_win32_window.exe"
"$strip" -o "$scratch/controls.exe" "$peers/bench_peer_win32_controls_window.exe"

make_wine_prefix /usr/lib/wine/wine64 win64
add_wine_fonts
# The resident program: a console waiting for a key on a pipe that this script holds open.
mkfifo "$scratch/resident"
"$loader" cmd.exe /c pause <"$scratch/resident" >/dev/null 2>&1 &
resident_pid=$!
exec 8>"$scratch/resident"

# Runs the driver on the programs named (ours, minimal, controls).
measure() {
  local name programs=()
  for name in "$@"; do programs+=("$name=$scratch/$name.exe"); done
  /usr/bin/python3 "$root/bench/peers/windows_program_driver.py" --loader "$loader" \
    --runs "$runs" "${programs[@]}"
}

vyx_start_window_manager "$scratch/openbox.log" >&2 || exit 1
echo "With a window manager (Openbox):" >&2
managed=$(measure ours minimal controls)
kill "$vyx_wm_pid"
wait "$vyx_wm_pid" 2>/dev/null || true
vyx_wm_pid=""
echo "Without a window manager:" >&2
bare=$(measure ours minimal)

commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$root" diff --quiet HEAD 2>/dev/null || commit="$commit with changes"
/usr/bin/python3 - "$managed" "$bare" "$runs" "$arch" "$("$loader" --version)" "$commit" <<'PY'
import json, os, sys
managed, bare = json.loads(sys.argv[1]), json.loads(sys.argv[2])
runs, arch, wine, commit = sys.argv[3:7]
cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
            if line.startswith("model name")), "unknown CPU")
print(f"{arch} build under {wine}, one 64-bit prefix, Xvfb; medians of {runs} interleaved runs "
      f"each; commit {commit}")
print(f"{cpu}, {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f} at the end")
print()
print("| figure | vyx_darodi | minimal window | × minimal | goal | same controls | × same controls |")
print("|---|--:|--:|--:|--:|--:|--:|")
rows = (
    (managed, "start_ms", "start-up to the window shown, ms", "1.1"),
    (managed, "rss_kb", "resident memory when shown, kB", "1.1"),
    (managed, "close_ms", "close request to the process's end, ms", "1.2"),
    (managed, "cpu_ms", "CPU time to the window shown, ms", ""),
    (bare, "close_ms", "close, without a window manager, ms", ""),
)
for figures, key, name, goal in rows:
    value = (lambda v: f"{v:.0f}") if key == "rss_kb" else (lambda v: f"{v:.1f}")
    ours, minimal = figures["ours"][key], figures["minimal"][key]
    cells = [name, value(ours), value(minimal), f"{ours / minimal:.2f}", f"≤ {goal}" if goal else ""]
    if "controls" in figures:
        controls = figures["controls"][key]
        cells += [value(controls), f"{ours / controls:.2f}"]
    else:
        cells += ["", ""]
    print("| " + " | ".join(cells) + " |")
PY
