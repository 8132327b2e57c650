#!/usr/bin/env python3
"""Time from exec to the first picture of a program's window on the X screen.

usage: first_paint.py X Y RRGGBB COMMAND [ARG...]

Starts COMMAND and reads the screen pixel at (X, Y) through Xlib until it shows the colour
RRGGBB (what the window paints there), then ends the program and prints the milliseconds from
just before the start to that moment. Seen from outside, so nothing in the program is changed to
be measured: the figure holds everything the user waits for, the X server's copy included.
Exits 1 when the colour does not appear within 10 seconds.
"""
import ctypes
import ctypes.util
import signal
import subprocess
import sys
import time

ALL_PLANES = ctypes.c_ulong(-1).value
Z_PIXMAP = 2


def open_screen():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("first_paint: no X display")
    return x11, display, x11.XDefaultRootWindow(display)


def pixel_at(screen, x, y):
    x11, display, root = screen
    image = x11.XGetImage(display, root, x, y, 1, 1, ALL_PLANES, Z_PIXMAP)
    if not image:
        return None
    value = x11.XGetPixel(image, 0, 0) & 0xFFFFFF
    x11.XDestroyImage(image)
    return value


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    x, y, want = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3], 16)
    screen = open_screen()
    start = time.monotonic()
    program = subprocess.Popen(sys.argv[4:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = None
    while time.monotonic() - start < 10:
        if pixel_at(screen, x, y) == want:
            seen = time.monotonic()
            break
        if program.poll() is not None:
            break
        time.sleep(0.0005)
    program.send_signal(signal.SIGTERM)
    try:
        program.wait(timeout=5)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    if seen is None:
        sys.exit(1)
    print(f"{(seen - start) * 1000:.1f}")


if __name__ == "__main__":
    main()
