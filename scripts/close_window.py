#!/usr/bin/python3
"""Asks an X window to close, as a window manager's close button does (WM_DELETE_WINDOW).

    close_window.py WINDOW_ID

xdotool can only destroy a window or kill its client; this lets the program close normally.
"""
import sys

from Xlib import X, display, protocol


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: close_window.py WINDOW_ID")
    screen = display.Display()
    window = screen.create_resource_object("window", int(sys.argv[1], 0))
    message = protocol.event.ClientMessage(
        window=window,
        client_type=screen.intern_atom("WM_PROTOCOLS"),
        data=(32, [screen.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]),
    )
    window.send_event(message, event_mask=X.NoEventMask)
    screen.sync()


if __name__ == "__main__":
    main()
