#!/usr/bin/env python3
"""Double clicks on the import bin of the real program on an X display (run under xvfb-run) with a
window manager (openbox), the clicks made by the X server (xdotool), in ordinary use (no automation
switch). A double click is press, release, press, release, and the program sees press, release,
double click, release:

- on an item's add button ("+") it is two clicks and places two clips, no third for the double click;
- on the item's picture it places the item once (the releases preview it).

The clips are counted in the project file the program saves when Alt+F4 closes it.

usage: x_bin_double_click_test.py PROGRAM"""
import os
import shutil
import subprocess
import sys
import tempfile

import x_program
from x_close_and_open_test import clips_in
from x_program import (Home, agree, check, editor_window, ends, failures, film_project, focus, said, start,
                       start_window_manager, stop, wait_for)

x_program.PROGRAM = os.path.abspath(sys.argv[1])

# The first bin item at 96 dpi on the Import tab: its cell starts at (16, 182) and is 149 wide with a
# picture 83 high; the add button is the 22 x 22 square at its picture's lower right. A single click
# on ADD must place a clip before anything else is checked, so a moved layout fails plainly.
ADD = (150, 281)
PICTURE = (90, 227)


def clicks(window, point, count):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(point[0]), str(point[1]),
                    "click", "--repeat", str(count), "1"], check=True)


def main():
    root = tempfile.mkdtemp(prefix="kd-xbin-")
    manager = program = None
    try:
        manager = start_window_manager(root)
        check(manager is not None, "the window manager runs")
        clip = os.path.join(root, "clip.mp4")
        subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", clip],
                       check=True)
        home = Home(root, "bin")
        agree(home)
        film = film_project(home, clip)  # two clips of the bin's one item
        program = start(home, [film])
        window = editor_window(program, "film.kdcut") if manager else None
        check(window is not None, "the window names the project and shows the editor")
        if window:
            # Each step waits for the autosave to show its clips, so the next clicks come apart from it.
            clicks(window, ADD, 1)
            check(wait_for(lambda: clips_in(film) >= 3, 60), "a click on + places a clip")
            clicks(window, ADD, 2)
            check(wait_for(lambda: clips_in(film) >= 5, 60), "a double click on + places clips")
            clicks(window, PICTURE, 2)
            check(wait_for(lambda: clips_in(film) >= 6, 60), "a double click on the picture places the item")
            check(focus(window), "the window has the keyboard")
            subprocess.run(["xdotool", "key", "alt+F4"], check=True)
            check(ends(program, 60) and program.returncode == 0,
                  "the program ends with 0, not %s; it said: %s" % (program.returncode, said(home)))
            # 2 at the start, 1 for the click on +, 2 for the double click on +, 1 for the picture's.
            check(clips_in(film) == 6, "the project holds 6 clips, not %d" % clips_in(film))
    finally:
        if program:
            stop(program)
        if manager:
            stop(manager)
        shutil.rmtree(root, ignore_errors=True)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
