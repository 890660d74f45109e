#!/usr/bin/env bash
# Builds the benchmarks and prints one table (Markdown) of this project's figures beside the same
# work done by the serial libraries people would use instead, in the same run, each on a
# pseudo-terminal of its own program (or all on the real port given), with the ratios:
#   (1) the open, configure (115200 8N1, RTS/CTS), close cycle, with and without the event
#       monitor, beside its floor (the same system calls and three locks, bare)
#   (2) a byte from the far end to the receive notification, beside a bare poll() loop
#   (3) wake-ups and CPU time of an open, idle, monitored port over ten seconds
#   (4) closing a port while it is monitored
#   (5) start-up and resident memory, from scripts/bench_startup.sh where it exists
# Usage: scripts/bench_table.sh [real-port]
#   real-port (e.g. /dev/ttyUSB0) is used for every column alike; it fills libserialport's
#   column, which refuses pseudo-terminals. A real port has no far end here, so (2) is then left
#   out. Takes about four minutes. Timing is never a pass/fail test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-}
if [ -n "$port" ]; then
  [ -c "$port" ] || { echo "$port is not a character device" >&2; exit 2; }
  export VYX_BENCH_DEVICE=$port
fi
"$root/scripts/deps.sh" qt6-serialport-dev libboost-dev python3-serial libserialport-dev
# A configured build folder keeps its options; the peers need a fresh look for their libraries.
[ -f "$root/build/CMakeCache.txt" ] && cmake "$root/build" >/dev/null
targets=(bench_open_configure_close bench_event_monitor bench_peer_open_configure_close
  bench_peer_event_monitor)
"$root/scripts/build.sh" "${targets[@]}" >/dev/null
# libserialport's peer exists only where pkg-config found the library.
have_libserialport=0
if [ -d "$root/build/bench/CMakeFiles/bench_peer_libserialport.dir" ]; then
  "$root/scripts/build.sh" bench_peer_libserialport >/dev/null
  have_libserialport=1
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
bin="$root/build/bench"
json=(--benchmark_format=json)
# The programs take turns, three rounds of four repetitions each, the repetitions of a program
# in random order, so that a burst of load elsewhere falls on every implementation alike; the
# table gives the median of the twelve.
cycles=(--benchmark_filter=OpenConfigureClose --benchmark_repetitions=4
  --benchmark_enable_random_interleaving=true "${json[@]}")
export QT_QPA_PLATFORM=offscreen
python=/usr/bin/python3  # the system's, which has python3-serial

echo "(1/3) open, configure, close cycles" >&2
for round in 1 2 3; do
  "$bin/bench_open_configure_close" "${cycles[@]}" >"$out/ours_cycle$round.json"
  "$bin/bench_peer_open_configure_close" "${cycles[@]}" >"$out/peers_cycle$round.json"
  [ $have_libserialport = 1 ] &&
    "$bin/bench_peer_libserialport" "${cycles[@]}" >"$out/lsp_cycle$round.json"
  "$python" "$root/bench/peers/pyserial_bench.py" "$port" OpenConfigureClose \
    >"$out/py_cycle$round.json"
done

echo "(2/3) latency and closing" >&2
"$bin/bench_event_monitor" --benchmark_filter='RxCharLatency|ClosePort' "${json[@]}" \
  >"$out/ours_events.json"
"$bin/bench_peer_event_monitor" --benchmark_filter='Latency|Close' "${json[@]}" \
  >"$out/peers_events.json"
"$python" "$root/bench/peers/pyserial_bench.py" "$port" SelectLatency Close >"$out/py_events.json"

# Idle ports sleep: the programs count at the same time, each its own threads.
echo "(3/3) idle ports, 10 s" >&2
pids=()
"$bin/bench_event_monitor" --benchmark_filter=IdleWakeups "${json[@]}" >"$out/ours_idle.json" &
pids+=($!)
"$bin/bench_peer_event_monitor" --benchmark_filter=QSerialPortIdle "${json[@]}" \
  >"$out/qt_idle.json" &
pids+=($!)
"$bin/bench_peer_event_monitor" --benchmark_filter=BoostAsioIdle "${json[@]}" \
  >"$out/asio_idle.json" &
pids+=($!)
"$python" "$root/bench/peers/pyserial_bench.py" "$port" IdleWakeups >"$out/py_idle.json" &
pids+=($!)
if [ $have_libserialport = 1 ] && [ -n "$port" ]; then
  "$bin/bench_peer_libserialport" --benchmark_filter=Idle "${json[@]}" >"$out/lsp_idle.json" &
  pids+=($!)
fi
for pid in "${pids[@]}"; do wait "$pid"; done

# Start-up and memory are measured by a script of their own, where it exists.
if [ -f "$root/scripts/bench_startup.sh" ]; then
  echo "start-up" >&2
  bash "$root/scripts/bench_startup.sh" >"$out/startup.out" || true
fi

"$python" - "$out" "$port" "$have_libserialport" <<'PY'
import glob, json, os, statistics, sys

out, port, have_lsp = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
entries, samples = {}, {}
for path in glob.glob(os.path.join(out, "*.json")):
    for b in json.load(open(path)).get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b["run_name"].split("/iterations")[0].split("/manual_time")[0]
        entries[name] = b
        if not b.get("error_occurred") and "real_time" in b:
            scale = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}[b["time_unit"]]
            samples.setdefault(name, []).append(b["real_time"] * scale)


def get(name):
    return entries.get(name)


def fmt(value, digits=1):
    return "—" if value is None else f"{value:.{digits}f}"


def ratio(a, b):
    return "—" if a is None or not b else f"{a / b:.2f}"


def why(entry, default="not measured"):
    if entry is None:
        return default
    return entry.get("error_message", default)


def cycle_us(name):
    return statistics.median(samples[name]) if name in samples else None


# libserialport looks ports up in sysfs and refuses pseudo-terminals: its cycle is tried anyway,
# so that the table says in its words why the column is empty.
lsp_cycle = get("BM_LibserialportOpenConfigureClose")
lsp_missing = ("libserialport-dev was not found at build time" if not have_lsp else
               why(lsp_cycle) + " (it looks ports up in sysfs; give a real port to fill its "
               "column)" if lsp_cycle is None or lsp_cycle.get("error_occurred") else None)
notes = []
kind = f"the real port {port}" if port else "a pseudo-terminal of each program's own"
print(f"Each figure on {kind}, all in one run.\n")

print("**(1) Open, configure (115200 8N1, RTS/CTS), close**: median of 12 repetitions, in three "
      "rounds taken in turn by the programs\n")
print("| implementation | median µs | × floor | × TComPort |")
print("|---|--:|--:|--:|")
floor = cycle_us("BM_BareCallsOpenConfigureClose/monitor:0")
monitor_floor = cycle_us("BM_BareCallsOpenConfigureClose/monitor:1")
ours = cycle_us("BM_TComPortOpenConfigureClose/monitor:0")
rows = [
    ("floor: the same system calls and three locks (lock file, flock, TIOCEXCL), bare",
     "BM_BareCallsOpenConfigureClose/monitor:0", floor),
    ("TComPort, no event monitor", "BM_TComPortOpenConfigureClose/monitor:0", floor),
    ("SerialApi (the component's device calls, no monitor)", "BM_SerialApiOpenConfigureClose",
     floor),
    ("floor with a monitor: the above and a thread in epoll_wait, stopped and joined",
     "BM_BareCallsOpenConfigureClose/monitor:1", monitor_floor),
    ("TComPort, event monitor on (all ten events, smNone); × its floor",
     "BM_TComPortOpenConfigureClose/monitor:1", monitor_floor),
    ("QSerialPort (lock file written with fdatasync, TIOCEXCL)",
     "BM_QSerialPortOpenConfigureClose", floor),
    ("Boost.Asio serial_port (takes no lock)", "BM_BoostAsioOpenConfigureClose", floor),
    ("pyserial (exclusive=True: flock)", "BM_PyserialOpenConfigureClose", floor),
]
for label, name, base in rows:
    us = cycle_us(name)
    if us is None:
        print(f"| {label} | — | — | — |")
        notes.append(f"{label}: {why(get(name))}")
    else:
        print(f"| {label} | {fmt(us)} | {ratio(us, base)} | {ratio(us, ours)} |")
if lsp_missing:
    print("| libserialport | — | — | — |")
else:
    us = cycle_us("BM_LibserialportOpenConfigureClose")
    print(f"| libserialport | {fmt(us)} | {ratio(us, floor)} | {ratio(us, ours)} |")
    if us is None:
        notes.append(f"libserialport: {why(get('BM_LibserialportOpenConfigureClose'))}")

print("\n**(2) One byte written on the far end until the receive notification ran**: "
      "5000 rounds (pyserial 2000), each alternating with a round of the floor, a thread in a "
      "bare poll() loop on a second pseudo-terminal in the same program; the receiving threads "
      "on one CPU, the writer on another\n")
print("| implementation | median µs | p99 µs | floor median µs | floor p99 µs "
      "| × floor (median) | × floor (p99) |")
print("|---|--:|--:|--:|--:|--:|--:|")
first_floor = None
for label, name in [
        ("TComPort OnRxChar, smNone, all ten events", "BM_RxCharLatency/rxchar_only:0"),
        ("TComPort OnRxChar, smNone, evRxChar only", "BM_RxCharLatency/rxchar_only:1"),
        ("QSerialPort readyRead (QThread event loop)", "BM_QSerialPortReadyReadLatency"),
        ("Boost.Asio async_read_some (io_context thread)", "BM_BoostAsioAsyncReadLatency"),
        ("pyserial, select() in a thread (floor: first row's, C)", "BM_PyserialSelectLatency")]:
    b = get(name)
    if b is None or b.get("error_occurred"):
        print(f"| {label} | — | — | — | — | — | — |")
        notes.append(f"{label}: {why(b)}")
        continue
    fm, fp = b.get("floor_median_us"), b.get("floor_p99_us")
    if fm is None and first_floor:
        fm, fp = first_floor
    if first_floor is None:
        first_floor = (fm, fp)
    print(f"| {label} | {fmt(b['median_us'])} | {fmt(b['p99_us'])} | {fmt(fm)} | {fmt(fp)} "
          f"| {ratio(b['median_us'], fm)} | {ratio(b['p99_us'], fp)} |")
if not lsp_missing:
    print("| libserialport | — | — | — | — | — | — |")
    notes.append("libserialport latency: a real port has no far end to write from")

print("\n**(3) An open, idle, monitored port over ten seconds**: context switches "
      "(voluntary and not) and CPU time of every thread but the one counting\n")
print("| implementation | threads | wake-ups | CPU µs |")
print("|---|--:|--:|--:|")
idle = [("TComPort (all ten events, monitor thread in epoll_wait)", "BM_IdleWakeups"),
        ("QSerialPort (readyRead connected, QThread event loop)", "BM_QSerialPortIdleWakeups"),
        ("Boost.Asio (async_read_some pending, thread in run())", "BM_BoostAsioIdleWakeups"),
        ("pyserial (thread in select())", "BM_PyserialIdleWakeups")]
if not lsp_missing:
    idle.append(("libserialport (thread in sp_wait)", "BM_LibserialportIdleWakeups"))
for label, name in idle:
    b = get(name)
    if b is None or b.get("error_occurred"):
        print(f"| {label} | — | — | — |")
        notes.append(f"{label}: {why(b)}")
    else:
        print(f"| {label} | {b['threads']:.0f} | {b['wakeups']:.0f} | {fmt(b['cpu_us'])} |")
if lsp_missing:
    print("| libserialport | — | — | — |")

print("\n**(4) Closing a monitored port**: median and 99th percentile of 500 closes "
      "(pyserial 200); the waiting thread on one CPU, the closing one on another\n")
print("| implementation | median µs | p99 µs | × TComPort |")
print("|---|--:|--:|--:|")
ours_close = (get("BM_ClosePort") or {}).get("median_us")
for label, name in [
        ("TComPort ClosePort, monitor waiting (stopped and joined, three locks released)",
     "BM_ClosePort"),
        ("QSerialPort close(), readyRead connected", "BM_QSerialPortClose"),
        ("Boost.Asio close(), read pending, until its aborted handler ran (no lock)",
         "BM_BoostAsioClose"),
        ("pyserial cancel_read() of a blocked read(), join, close()", "BM_PyserialClose")]:
    b = get(name)
    if b is None or b.get("error_occurred"):
        print(f"| {label} | — | — | — |")
        notes.append(f"{label}: {why(b)}")
    else:
        print(f"| {label} | {fmt(b['median_us'])} | {fmt(b['p99_us'])} "
              f"| {ratio(b['median_us'], ours_close)} |")
print("| libserialport | — | — | — |")
if not lsp_missing:
    notes.append("libserialport close: nothing ends its sp_wait from outside, no counterpart")

# (5) Start-up to the main window shown and resident memory: rows of scripts/bench_startup.sh,
# which prints {"ours":{"start_ms":..,"rss_kb":..},"qt":{"start_ms":..,"rss_kb":..}}.
print("\n**(5) Start-up to the main window shown, and resident memory**\n")
print("| program | start-up ms | × minimal Qt | resident kB | × minimal Qt |")
print("|---|--:|--:|--:|--:|")
startup_out = os.path.join(out, "startup.out")
startup = None
if os.path.exists(startup_out):
    text = open(startup_out).read().strip()
    for candidate in (text, text.splitlines()[-1] if text else ""):
        try:
            startup = json.loads(candidate)
            break
        except ValueError:
            pass
    if not startup:
        notes.append("scripts/bench_startup.sh printed no JSON")
else:
    notes.append("start-up: scripts/bench_startup.sh is not there yet")
if startup:
    o, q = startup["ours"], startup["qt"]
    print(f"| vyx_darodi | {fmt(o['start_ms'])} | {ratio(o['start_ms'], q['start_ms'])} "
          f"| {o['rss_kb']:.0f} | {ratio(o['rss_kb'], q['rss_kb'])} |")
    print(f"| minimal Qt Widgets window | {fmt(q['start_ms'])} | 1.00 | {q['rss_kb']:.0f} | 1.00 |")
else:
    print("| vyx_darodi | — | — | — | — |")
    print("| minimal Qt Widgets window | — | — | — | — |")

if lsp_missing:
    notes.insert(0, f"libserialport: {lsp_missing}")
if notes:
    print()
    for note in notes:
        print(f"- {note}")
PY
