#!/usr/bin/env python3
"""The real program on an X display (run under xvfb-run) with a window manager (openbox, started
here), in ordinary use: right after a start, one click on a project's card of the home page, made by
the X server (xdotool), and no other input. The editor page shows the project within the time
(the window's own pixels: the editor's Export button), five starts of five.

usage: x_card_open_test.py PROGRAM"""
import os
import subprocess
import sys

import x_program
from x_program import (Home, accent, agree, check, editor_shown, main_window, run_with_window_manager, start, stop,
                       wait_for, window_pixels, windows_let_go)

x_program.PROGRAM = os.path.abspath(sys.argv[1])
STARTS = 5
NEW_PROJECT = (123, 85)  # the home page's «New project» button, at 96 DPI
FIRST_CARD = (317, 143)  # the first project card


def home_shown(window):
    pixels = window_pixels(window)
    return pixels is not None and accent(pixels, *NEW_PROJECT)


def one_start(root, clip, n):
    name = "start %d" % n
    home = Home(root, "start %d" % n)
    agree(home)
    folder = os.path.join(home.path, "data", "Kordane Cut", "projects")
    os.makedirs(folder)
    with open(os.path.join(folder, "film.kdcut"), "w", encoding="utf-8") as f:
        f.write("KDCUT\tv2\nasset\t0\t%s\nclip\t0\t0\t20000000\t1000\nclip\t0\t0\t20000000\t1000\n" % clip)
    program = start(home, [])
    window = main_window(program.pid)
    check(window is not None and wait_for(lambda: home_shown(window), 60), name + ": the home page shows")
    if window:
        subprocess.run(["xdotool", "mousemove", "--window", window, str(FIRST_CARD[0]), str(FIRST_CARD[1]),
                        "click", "1"], check=True)
        # No other input from here on: the page must come by itself.
        check(wait_for(lambda: editor_shown(window), 60), name + ": the editor page shows after the card's click")
    stop(program)
    windows_let_go()


def main():
    def starts(root, clip):
        for n in range(1, STARTS + 1):
            one_start(root, clip, n)
    return run_with_window_manager("kd-xcard-", starts)


if __name__ == "__main__":
    sys.exit(main())
