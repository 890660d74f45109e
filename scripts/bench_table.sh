#!/usr/bin/env bash
# Builds the benchmarks and prints the open, configure (115200 8N1, RTS/CTS), close cycle of
# TComPort beside the same cycle done by the serial libraries people would use instead, on one
# pseudo-terminal per program, in the same run: medians of ten repetitions and the ratio to ours.
# Usage: scripts/bench_table.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" qt6-serialport-dev libboost-dev python3-serial
# A configured build folder keeps its options; the peers need a fresh look for their libraries.
[ -f "$root/build/CMakeCache.txt" ] && cmake "$root/build" >/dev/null
"$root/scripts/build.sh" bench_open_configure_close bench_peer_open_configure_close >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
args=(--benchmark_repetitions=10 --benchmark_report_aggregates_only=true --benchmark_format=json)
"$root/build/bench/bench_open_configure_close" "${args[@]}" >"$out/ours.json"
QT_QPA_PLATFORM=offscreen "$root/build/bench/bench_peer_open_configure_close" "${args[@]}" \
  >"$out/peers.json"
/usr/bin/python3 "$root/bench/peers/pyserial_cycle.py" >"$out/pyserial.json"

python3 - "$out" <<'PY'
import json, sys, os
out = sys.argv[1]
rows = []
for name in ("ours.json", "peers.json"):
    for b in json.load(open(os.path.join(out, name)))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
            label = b["run_name"].removeprefix("BM_").removesuffix("OpenConfigureClose")
            rows.append((label, b["real_time"] * scale))
py = json.load(open(os.path.join(out, "pyserial.json")))
rows.append(("pyserial", py["median_ns"]))
ours = dict(rows)["TComPort"]
print("Open, configure (115200 8N1, RTS/CTS), close on a pseudo-terminal; median of 10 runs")
print(f"{'implementation':<16} {'median µs':>10} {'× TComPort':>11}")
for label, ns in rows:
    print(f"{label:<16} {ns / 1000:>10.1f} {ns / ours:>11.2f}")
print(f"{'libserialport':<16} {'—':>10} {'—':>11}  looks ports up in sysfs and refuses "
      "pseudo-terminals (\"Device not found\")")
PY
