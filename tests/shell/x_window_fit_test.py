#!/usr/bin/env python3
"""The editor's first window on a small or scaled screen, in the real program on an X display (run
under xvfb-run at the screen size of the case) with a window manager (openbox), clicked by the X
server (xdotool):

- the whole window, its frame included, lies inside the screen;
- the program's state dump reports no two controls of different parts of the page over each other
  and none past the client area, for the client area the X server shows;
- the play button answers a click: the film plays (the time beside the button runs).

usage: x_window_fit_test.py PROGRAM [scale=N | fontdpi=N]   (the toolkit's QT_SCALE_FACTOR or QT_FONT_DPI)"""
import os
import re
import shutil
import subprocess
import sys

import x_program
from x_program import Home, agree, check, ends, main_window, run_with_window_manager, said, start, stop, wait_for, \
    windows_let_go

x_program.PROGRAM = os.path.abspath(sys.argv[1])
SETTING = sys.argv[2].split("=") if len(sys.argv) > 2 else ["scale", "1"]
SCALE = int(SETTING[1]) if SETTING[0] == "scale" else 1


def geometry(window):
    """The client area's screen position and size."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    return [int(re.search(name + r":\s+(-?\d+)", info).group(1))
            for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]


def frame_geometry(window):
    """The whole window's screen position and size: the client area and the frame the window manager
    drew around it (_NET_FRAME_EXTENTS: left, right, top, bottom)."""
    x, y, width, height = geometry(window)
    out = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
    extents = [int(n) for n in re.findall(r"-?\d+", out.split("=", 1)[1])] if "=" in out else []
    left, right, top, bottom = extents if len(extents) == 4 else (0, 0, 0, 0)
    check(len(extents) == 4, "the window manager gives the frame's extents")
    return x - left, y - top, width + left + right, height + top + bottom


def screen_size():
    info = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True).stdout
    return [int(re.search(name + r":\s+(\d+)", info).group(1)) for name in ("Width", "Height")]


def pixels(area):
    x, y, width, height = area
    return subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", "%dx%d" % (width, height),
                           "-i", "%s+%d,%d" % (os.environ["DISPLAY"], x, y), "-frames:v", "1", "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"], capture_output=True).stdout


def dump_values(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    if "ctloverlap " not in text:
        return None
    values = {}
    client = re.search(r"client=(\d+)x(\d+)", text)
    values["client"] = [int(client.group(1)), int(client.group(2))] if client else None
    overlap = re.search(r"ctloverlap n=(\d+) outside=(\d+)", text)
    values["overlap"] = [int(overlap.group(1)), int(overlap.group(2))]
    play = re.search(r"rcPlay=(-?\d+),(-?\d+),(-?\d+),(-?\d+)", text)
    values["play"] = [int(n) for n in play.groups()] if play else None
    return values


def first_window_fits(root, clip):
    home = Home(root, "fit")
    agree(home)
    long_clip = os.path.join(root, "long.mp4")  # long enough that it still plays when it is looked at
    subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=120",
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", long_clip], check=True)
    # Two rows of cards in the import bin: the second row lies level with the preview's transport.
    media = [long_clip, clip]
    for n in (2, 3):
        media.append(os.path.join(root, "clip%d.mp4" % n))
        shutil.copyfile(clip, media[-1])
    project = os.path.join(home.path, "film.kdcut")
    with open(project, "w", encoding="utf-8") as f:
        f.write("KDCUT\tv2\n" + "".join("asset\t%d\t%s\n" % (i, m) for i, m in enumerate(media)) +
                "clip\t0\t0\t1200000000\t1000\n")
    dump = os.path.join(home.path, "dump.txt")
    extra = {"KD_CUT_DUMP": dump, "KD_CUT_DUMPDELAY": "3"}
    if SCALE != 1:
        extra["QT_SCALE_FACTOR"] = str(SCALE)
    if SETTING[0] == "fontdpi":
        extra["QT_FONT_DPI"] = SETTING[1]
    program = start(home, [project], extra)
    window = main_window(program.pid)
    check(window is not None, "the main window shows")
    values = None
    if window:
        found = []
        check(wait_for(lambda: found.append(dump_values(dump)) or found[-1], 120), "the program writes its dump")
        values = found[-1]
    if window and values:
        width, height = screen_size()
        fx, fy, fw, fh = frame_geometry(window)
        check(fx >= 0 and fy >= 0 and fx + fw <= width and fy + fh <= height,
              "the window with its frame (%d,%d %dx%d) lies inside the %dx%d screen" % (fx, fy, fw, fh, width, height))
        cx, cy, cw, ch = geometry(window)
        check(values["client"] == [cw // SCALE, ch // SCALE],
              "the dump was made at the client size shown (%s, shown %dx%d)" % (values["client"], cw, ch))
        check(values["overlap"] == [0, 0], "no control lies over another or past the client area: %s" % values["overlap"])
        play = values["play"]
        check(play is not None and play[2] > play[0], "the dump gives the play button")
        if play:
            area = [cx + play[0] * SCALE, cy + play[1] * SCALE, (play[2] - play[0]) * SCALE, (play[3] - play[1]) * SCALE]
            # The time beside the button runs while the film plays: it changes, and changes again.
            time_area = [area[0] + area[2] + area[2] // 3, area[1], area[2] * 5, area[3]]
            shown = [pixels(time_area)]
            subprocess.run(["xdotool", "mousemove", str(area[0] + area[2] // 2), str(area[1] + area[3] // 2), "click", "1"],
                           check=True)
            for turn in ("starts", "goes on"):
                check(wait_for(lambda: shown.append(pixels(time_area)) or shown[-1] != shown[-2], 30),
                      "a click on ▶ plays the film: the time %s" % turn)
        subprocess.run(["wmctrl", "-i", "-c", window], check=True)
    check(ends(program, 60), "the program ends; it said: %s" % said(home))
    stop(program)
    windows_let_go()


def main():
    return run_with_window_manager("kd-xfit-", first_window_fits)


if __name__ == "__main__":
    sys.exit(main())
