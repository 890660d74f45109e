#!/usr/bin/python3
"""pyserial's open, configure (115200 8N1, RTS/CTS, exclusive), close cycle on a pseudo-terminal
(or the device given as the first argument). Prints the median of several runs in nanoseconds per
cycle as JSON, as the table script reads it."""
import json
import os
import pty
import statistics
import sys
import time

import serial

if len(sys.argv) > 1:
    device = sys.argv[1]
else:
    master, slave = pty.openpty()
    device = os.ttyname(slave)

runs = []
for _ in range(10):
    cycles = 200
    start = time.perf_counter_ns()
    for _ in range(cycles):
        port = serial.Serial(device, 115200, bytesize=8, parity="N", stopbits=1, rtscts=True,
                             exclusive=True)
        port.close()
    runs.append((time.perf_counter_ns() - start) / cycles)
print(json.dumps({"name": "pyserial", "median_ns": statistics.median(runs)}))
