#!/usr/bin/python3
"""Times Windows programs under Wine from start to their window shown, and from a close request
to the end of their process, all alike, on the X display in $DISPLAY.

For each run: the clock (CLOCK_MONOTONIC) is read just before the Wine loader is spawned with the
program and again when the server reports the first MapNotify of a top-level window whose
_NET_WM_PID is that process ("shown"; under a window manager, when the manager maps the window
into its frame); VmRSS and the CPU time of all its threads are read at that moment. After a pause
for the window to settle, the window is asked to close as a title bar's close button does
(WM_DELETE_WINDOW), and the clock is read before the request and when the process has ended.

Runs alternate between the programs, the order reversed from run to run, so that the load of a
shared machine falls on all alike; a few untimed runs first warm the page cache and Wine.

Usage: windows_program_driver.py --loader WINE [--runs N] [--settle S] NAME=PROGRAM.exe...
Prints one JSON object on stdout: {NAME: {"start_ms", "rss_kb", "cpu_ms", "close_ms"}, ...}
(medians); each run's figures go to stderr.
"""

import argparse
import json
import os
import select
import statistics
import subprocess
import sys
import time

from Xlib import X, display, error, protocol

from startup_driver import cpu_ns, next_events, proc_status, window_pid

WARM_UP_RUNS = 2
WINDOW_TIMEOUT_S = 60.0
CLOSE_TIMEOUT_S = 30.0


def wait_for_shown(conn, root, pid_atom, pid, deadline):
    """Returns (clock, window, figures) at the first map of a top-level window of the process.
    Every new top-level window is watched by itself, so that its map is seen also when a window
    manager reparents it into a frame."""
    watched = set()
    for event in next_events(conn, deadline):
        now = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        if event.type == X.CreateNotify and event.parent.id == root:
            try:
                event.window.change_attributes(event_mask=X.StructureNotifyMask)
                watched.add(event.window.id)
                # Mapped before it was watched: shown now, a little late.
                if event.window.get_attributes().map_state != X.IsUnmapped and \
                        window_pid(conn, event.window, pid_atom) == pid:
                    return now, event.window, figures_of(pid)
            except error.XError:
                pass
        elif event.type == X.MapNotify and not event.override and \
                (event.window.id in watched or event.event.id == root):
            if window_pid(conn, event.window, pid_atom) == pid:
                return now, event.window, figures_of(pid)
    return None, None, None


def figures_of(pid):
    figures = proc_status(pid)
    figures["cpu"] = cpu_ns(pid)
    return figures


def request_close(conn, window):
    message = protocol.event.ClientMessage(
        window=window,
        client_type=conn.intern_atom("WM_PROTOCOLS"),
        data=(32, [conn.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    conn.flush()


def drain(conn, seconds):
    """Reads the server's events for a while, so that none piles up."""
    for _ in next_events(conn, time.monotonic() + seconds):
        pass


def one_run(conn, root, pid_atom, loader, program, env, settle):
    """Runs the program once; returns its figures."""
    conn.sync()
    started = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    process = subprocess.Popen([loader, program], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    pid = process.pid
    pidfd = os.pidfd_open(pid)
    try:
        shown, window, figures = wait_for_shown(
            conn, root, pid_atom, pid, time.monotonic() + WINDOW_TIMEOUT_S)
        if shown is None:
            raise RuntimeError(f"{program} showed no window within {WINDOW_TIMEOUT_S} s")
        drain(conn, settle)
        asked = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        request_close(conn, window)
        ready, _, _ = select.select([pidfd], [], [], CLOSE_TIMEOUT_S)
        ended = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        if not ready:
            raise RuntimeError(f"{program} still ran {CLOSE_TIMEOUT_S} s after the close request")
        status = process.wait()
        if status != 0:
            raise RuntimeError(f"{program} ended with status {status}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(pidfd)
        conn.sync()
        drain(conn, 0)
    return {
        "start_ms": (shown - started) / 1e6,
        "rss_kb": figures["VmRSS"],
        "cpu_ms": figures["cpu"] / 1e6,
        "close_ms": (ended - asked) / 1e6,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--loader", required=True, help="the Wine loader, e.g. wine64")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds between the window shown and the close request")
    parser.add_argument("programs", nargs="+", metavar="NAME=PROGRAM")
    args = parser.parse_args()
    programs = [given.split("=", 1) for given in args.programs]

    conn = display.Display()
    root = conn.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    pid_atom = conn.intern_atom("_NET_WM_PID")
    results = {name: [] for name, _ in programs}
    for run in range(WARM_UP_RUNS + args.runs):
        order = programs if run % 2 == 0 else list(reversed(programs))
        for name, program in order:
            figures = one_run(conn, root.id, pid_atom, args.loader, program, dict(os.environ),
                              args.settle)
            if run >= WARM_UP_RUNS:
                results[name].append(figures)
                print(f"run {run - WARM_UP_RUNS + 1:2d} {name:<8} "
                      f"shown {figures['start_ms']:7.1f} ms  CPU {figures['cpu_ms']:6.1f} ms  "
                      f"VmRSS {figures['rss_kb']} kB  close {figures['close_ms']:7.1f} ms",
                      file=sys.stderr)
    conn.close()

    summary = {
        name: {key: round(statistics.median(run[key] for run in runs), 1)
               for key in ("start_ms", "rss_kb", "cpu_ms", "close_ms")}
        for name, runs in results.items()
    }
    print(json.dumps(summary))


if __name__ == "__main__":
    main()
