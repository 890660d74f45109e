#!/usr/bin/python3
"""Times programs from process start to their first top-level window shown, all alike.

Starts an X server of its own (Xvfb, no window manager) and watches its root window for the
children being mapped. For each run: the clock (CLOCK_MONOTONIC) is read just before the program
is spawned and again when the server reports the first MapNotify of a top-level window whose
_NET_WM_PID is that process ("shown"); at that moment VmRSS and VmHWM are read from
/proc/PID/status, and the CPU time of all its threads from their schedstat. The program is then
ended (SIGTERM). The first paint after the map (the first Damage report on the window), and VmRSS
then, are taken too, as extra information.

Runs alternate between the programs, and the order is reversed from run to run, so that the load
of a shared machine falls on all alike. A few untimed runs first warm the page cache.

Usage: startup_driver.py [--runs N] [--smaps DIR] NAME=PROGRAM...
Prints one JSON object on stdout: {NAME: {"start_ms": median, "rss_kb": median, "paint_ms",
"hwm_kb", "cpu_ms", "paint_rss_kb"}, ...}; each run's figures go to stderr.
"""

import argparse
import json
import os
import select
import signal
import statistics
import subprocess
import sys
import time

from Xlib import X, display, error
from Xlib.ext import damage

WARM_UP_RUNS = 2
WINDOW_TIMEOUT_S = 30.0


def start_server():
    """Starts Xvfb on a free display number; returns the process and the display name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + WINDOW_TIMEOUT_S
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            server.kill()
            sys.exit("startup_driver: Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def proc_status(pid):
    """VmRSS and VmHWM of the process, in kB."""
    figures = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                figures[key] = int(value.split()[0])
    return figures


def cpu_ns(pid):
    """On-CPU time of all the process's threads so far (schedstat), in ns; less disturbed by the
    machine's load than the wall-clock figure."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass
    return total


def window_pid(conn, window, pid_atom):
    try:
        prop = window.get_full_property(pid_atom, X.AnyPropertyType)
    except error.XError:
        return None
    return int(prop.value[0]) if prop is not None and len(prop.value) else None


def next_events(conn, deadline):
    """Yields the server's events until the deadline."""
    while True:
        while conn.pending_events():
            yield conn.next_event()
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return
        select.select([conn.fileno()], [], [], remaining)
        # Reads what arrived without blocking.
        conn.pending_events()


def one_run(conn, root, pid_atom, program, env, damage_event, dump=None):
    """Spawns the program once; returns its figures."""
    argv = [program]
    conn.sync()
    started = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    pid = os.posix_spawn(program, argv, env)
    shown = painted = None
    figures = {}
    damages = {}
    try:
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        for event in next_events(conn, deadline):
            now = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
            if event.type == X.CreateNotify and event.parent.id == root:
                # Watches the new top-level for drawing, before it can be mapped and drawn.
                try:
                    damages[event.window.id] = event.window.damage_create(
                        damage.DamageReportNonEmpty)
                except error.XError:
                    pass
            elif event.type == X.MapNotify and event.event.id == root and shown is None:
                if event.override:
                    continue
                try:
                    status = proc_status(pid)
                    status["cpu"] = cpu_ns(pid)
                except OSError:
                    break
                if window_pid(conn, event.window, pid_atom) != pid:
                    continue
                shown, figures = now, status
                if dump:
                    with open(f"/proc/{pid}/smaps") as smaps, open(dump, "w") as copy:
                        copy.write(smaps.read())
                shown_window = event.window.id
            elif event.type == damage_event and shown is not None:
                if event.drawable.id == shown_window and painted is None:
                    painted = now
                    try:
                        figures["paint_rss"] = proc_status(pid)["VmRSS"]
                    except OSError:
                        pass
                    break
        if shown is None:
            raise RuntimeError(f"{program} showed no window within {WINDOW_TIMEOUT_S} s")
    finally:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
        # The windows die with the connection; their leftover events are dropped.
        conn.sync()
        while conn.pending_events():
            conn.next_event()
    return {
        "start_ms": (shown - started) / 1e6,
        "paint_ms": (painted - started) / 1e6 if painted is not None else None,
        "rss_kb": figures["VmRSS"],
        "hwm_kb": figures["VmHWM"],
        "cpu_ms": figures["cpu"] / 1e6,
        "paint_rss_kb": figures.get("paint_rss"),
    }


def median_of(runs, key):
    values = [run[key] for run in runs if run[key] is not None]
    if not values:
        return None
    median = statistics.median(values)
    return round(median) if key.endswith("_kb") else round(median, 2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--smaps", metavar="DIR",
                        help="also keep each program's /proc/PID/smaps at the moment shown, "
                        "from its last run, as DIR/NAME.smaps")
    parser.add_argument("programs", nargs="+", metavar="NAME=PROGRAM")
    args = parser.parse_args()
    programs = [given.split("=", 1) for given in args.programs]

    server, display_name = start_server()
    try:
        # The system's PATH: a session bus is looked for by starting dbus-launch, and a shell
        # shim of a developer's tool manager standing in for it would be timed too.
        env = dict(os.environ, DISPLAY=display_name, PATH="/usr/local/bin:/usr/bin:/bin")
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("QT_QPA_PLATFORM", None)
        conn = display.Display(display_name)
        root = conn.screen().root
        root.change_attributes(event_mask=X.SubstructureNotifyMask)
        pid_atom = conn.intern_atom("_NET_WM_PID")
        damage_event = conn.extension_event.DamageNotify
        conn.damage_query_version()

        results = {name: [] for name, _ in programs}
        for run in range(WARM_UP_RUNS + args.runs):
            order = programs if run % 2 == 0 else list(reversed(programs))
            for name, program in order:
                dump = os.path.join(args.smaps, name + ".smaps") if args.smaps else None
                figures = one_run(conn, root.id, pid_atom, program, env, damage_event, dump)
                if run >= WARM_UP_RUNS:
                    results[name].append(figures)
                    print(f"run {run - WARM_UP_RUNS + 1:2d} {name:<6} "
                          f"shown {figures['start_ms']:7.2f} ms  painted "
                          f"{figures['paint_ms'] or float('nan'):7.2f} ms  "
                          f"CPU {figures['cpu_ms']:6.2f} ms  VmRSS {figures['rss_kb']} kB  "
                          f"VmHWM {figures['hwm_kb']} kB  VmRSS at paint {figures['paint_rss_kb']} kB",
                          file=sys.stderr)
        conn.close()
    finally:
        server.terminate()
        server.wait()

    summary = {
        name: {
            "start_ms": median_of(runs, "start_ms"),
            "rss_kb": median_of(runs, "rss_kb"),
            "paint_ms": median_of(runs, "paint_ms"),
            "hwm_kb": median_of(runs, "hwm_kb"),
            "cpu_ms": median_of(runs, "cpu_ms"),
            "paint_rss_kb": median_of(runs, "paint_rss_kb"),
        }
        for name, runs in results.items()
    }
    print(json.dumps(summary))


if __name__ == "__main__":
    main()
