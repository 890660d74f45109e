#!/usr/bin/python3
"""pyserial beside the benchmarks of this project, on a pseudo-terminal (or the device given as
the first argument), printed as Google Benchmark JSON for the table script
(scripts/bench_table.sh):
  OpenConfigureClose  the open, configure (115200 8N1, RTS/CTS, exclusive), close cycle; four
                      runs of 200 cycles, each its own entry
  SelectLatency       one byte written on the far end until a thread blocked in select() on the
                      port has read it; median and 99th percentile of 2000 rounds
  IdleWakeups         the context switches and CPU time, over ten seconds, of every thread but
                      the main one while that thread waits in select() on the open port
  Close               cancel_read() of a thread blocked in read(), its end, and close()
Only the kinds named after the device (default: all) are run."""
import json
import os
import pty
import select
import sys
import threading
import time

import serial

device = sys.argv[1] if len(sys.argv) > 1 and sys.argv[1] else None
kinds = set(sys.argv[2:]) or {"OpenConfigureClose", "SelectLatency", "IdleWakeups", "Close"}
master = -1
if device is None:
    master, slave = pty.openpty()
    device = os.ttyname(slave)


def open_port(**extra):
    return serial.Serial(device, 115200, bytesize=8, parity="N", stopbits=1, rtscts=True,
                         exclusive=True, **extra)


def quantile(samples, q):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def cycle():
    runs = []
    for _ in range(4):
        cycles = 200
        start = time.perf_counter_ns()
        for _ in range(cycles):
            open_port().close()
        runs.append({"real_time": (time.perf_counter_ns() - start) / cycles, "time_unit": "ns"})
    return runs


def latency():
    if master < 0:
        return {"error_occurred": True, "error_message": "a real port has no far end to write from"}
    # The reader on one CPU, the writer on another, as in the C++ rounds (bench_measure.h).
    original = os.sched_getaffinity(0)
    cpus = sorted(original)
    if len(cpus) > 1:
        os.sched_setaffinity(0, {cpus[1]})
    port = open_port(timeout=0)
    stop_r, stop_w = os.pipe()
    seen = threading.Event()
    stamp = [0]

    def reader():
        while True:
            ready, _, _ = select.select([port.fileno(), stop_r], [], [])
            if stop_r in ready:
                return
            port.read(port.in_waiting or 1)
            stamp[0] = time.perf_counter_ns()
            seen.set()

    thread = threading.Thread(target=reader)
    thread.start()
    if len(cpus) > 1:
        os.sched_setaffinity(0, {cpus[0]})
    samples = []
    for _ in range(2000):
        seen.clear()
        start = time.perf_counter_ns()
        os.write(master, b"x")
        seen.wait()
        samples.append((stamp[0] - start) / 1000)
    os.write(stop_w, b"s")
    thread.join()
    port.close()
    os.sched_setaffinity(0, original)
    return {"median_us": quantile(samples, 0.5), "p99_us": quantile(samples, 0.99)}


def thread_loads():
    loads = {}
    for task in os.listdir("/proc/self/task"):
        switches = 0
        with open(f"/proc/self/task/{task}/status") as status:
            for line in status:
                if "ctxt_switches:" in line:
                    switches += int(line.split(":")[1])
        with open(f"/proc/self/task/{task}/schedstat") as schedstat:
            cpu_us = int(schedstat.read().split()[0]) / 1000
        loads[task] = (switches, cpu_us)
    return loads


def idle(seconds=10):
    port = open_port(timeout=None)
    stop_r, stop_w = os.pipe()
    thread = threading.Thread(target=lambda: select.select([port.fileno(), stop_r], [], []))
    thread.start()
    time.sleep(0.2)
    me = str(threading.get_native_id())
    before = thread_loads()
    time.sleep(seconds)
    after = thread_loads()
    os.write(stop_w, b"s")
    thread.join()
    port.close()
    others = [task for task in after if task != me and task in before]
    return {"threads": len(others),
            "wakeups": sum(after[t][0] - before[t][0] for t in others),
            "cpu_us": sum(after[t][1] - before[t][1] for t in others), "seconds": seconds}


def close():
    samples = []
    original = os.sched_getaffinity(0)
    cpus = sorted(original)
    for _ in range(200):
        port = open_port(timeout=None)
        if len(cpus) > 1:  # the reader on another CPU than the closer, as in the C++ ones
            os.sched_setaffinity(0, {cpus[1]})
        thread = threading.Thread(target=port.read)
        thread.start()
        if len(cpus) > 1:
            os.sched_setaffinity(0, {cpus[0]})
        time.sleep(0.001)  # the reader is in its wait before the clock starts
        start = time.perf_counter_ns()
        port.cancel_read()
        thread.join()
        port.close()
        samples.append((time.perf_counter_ns() - start) / 1000)
    os.sched_setaffinity(0, original)
    return {"median_us": quantile(samples, 0.5), "p99_us": quantile(samples, 0.99)}


benchmarks = []
for kind, measure in (("OpenConfigureClose", cycle), ("SelectLatency", latency),
                      ("IdleWakeups", idle), ("Close", close)):
    if kind in kinds:
        measured = measure()
        for run in measured if isinstance(measured, list) else [measured]:
            benchmarks.append({"name": f"BM_Pyserial{kind}", "run_name": f"BM_Pyserial{kind}",
                               "run_type": "iteration", **run})
print(json.dumps({"benchmarks": benchmarks}, indent=1))
