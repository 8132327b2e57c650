#!/usr/bin/env python3
"""The real program on an X display (run under xvfb-run) with a window manager (openbox, started
here), driven by clicks and keys the X server makes (xdotool), in fresh private folders: the export
window is open over the main window, which it disables, and the user clicks the main window.

- the export window names the main window as its owner (WM_TRANSIENT_FOR), as a dialog;
- after the click the export window is still on top (_NET_CLIENT_LIST_STACKING) and active;
- a click on the main window's title bar (which the window manager answers by activating the main
  window) leaves the export window on top and active, and Escape then closes it;
- opened again, its Export button still answers a click: the export runs and its file is written.

The project is handed to the running editor by a second start (as opening a project file does), so
that the menu is used from the program's main loop, as a user's clicks are.

usage: x_owned_window_test.py PROGRAM"""
import os
import re
import subprocess
import sys
import threading

import x_program
from x_program import (Home, agree, appearing, check, choose_from_main_menu, click, editor_with_handed_project, ends,
                       film_project, focus, run_with_window_manager, said, stop, wait_for, windows_let_go, windows_of)

x_program.PROGRAM = os.path.abspath(sys.argv[1])
BESIDE_THE_EXPORT_WINDOW = (60, 400)  # the media bin, left of the centred export window
ACCENT = (0x5C, 0xB8, 0xE8)  # the light palette's accent, the colour of a dialog's main button


def root_property(name):
    out = subprocess.run(["xprop", "-root", name], capture_output=True, text=True).stdout
    return [int(n, 16) for n in re.findall(r"0x[0-9a-f]+", out)]


def window_property(window, name):
    return subprocess.run(["xprop", "-id", window, name], capture_output=True, text=True).stdout.strip()


def owner_of(window):
    """The window's WM_TRANSIENT_FOR as a number, else None."""
    found = re.search(r"window id # (0x[0-9a-f]+)", window_property(window, "WM_TRANSIENT_FOR"))
    return int(found.group(1), 16) if found else None


def on_top_and_active(window):
    stacking = root_property("_NET_CLIENT_LIST_STACKING")
    return bool(stacking) and stacking[-1] == int(window) and root_property("_NET_ACTIVE_WINDOW") == [int(window)]


def client_area(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    return [int(re.search(name + r":\s+(-?\d+)", info).group(1))
            for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]


def click_title_bar(window):
    """A click on the window's title bar, a third of the way along it, left of its buttons."""
    x, y, width, _ = client_area(window)
    # The frame's extents: left, right, top (the title bar), bottom.
    extents = [int(n) for n in re.findall(r"\d+", window_property(window, "_NET_FRAME_EXTENTS").split("=")[-1])]
    check(len(extents) == 4 and extents[2] > 4, "the main window has a title bar: %s" % extents)
    title_height = extents[2] if len(extents) == 4 else 20
    subprocess.run(["xdotool", "mousemove", str(x + width // 3), str(y - title_height // 2), "click", "1"], check=True)


def main_button(window):
    """The centre of the accent-coloured button in the lowest quarter of the window, as the screen
    shows it; None when there is none."""
    x, y, width, height = client_area(window)
    pixels = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", "%dx%d" % (width, height),
                             "-i", "%s+%d,%d" % (os.environ["DISPLAY"], x, y), "-frames:v", "1", "-f", "rawvideo",
                             "-pix_fmt", "rgb24", "-"], capture_output=True).stdout
    if len(pixels) != width * height * 3:
        return None
    found = [(px, py) for py in range(height * 3 // 4, height) for px in range(width)
             if all(abs(pixels[(py * width + px) * 3 + i] - ACCENT[i]) <= 8 for i in range(3))]
    if not found:
        return None
    xs, ys = [p[0] for p in found], [p[1] for p in found]
    return ((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)


def export_over_a_clicked_main_window(root, clip):
    home = Home(root, "export")
    agree(home)
    film = film_project(home, clip)
    target = os.path.join(os.path.dirname(clip), "film.mp4")  # the proposed name, in the clip's folder
    program, window = editor_with_handed_project(home, film, "export")
    if window:
        choose_from_main_menu(program, window, 4, "export")  # Open…, Save, Save As…, Export…
        found = appearing(lambda: windows_of(program.pid, "^Export$"))
        check(found is not None, "the export window shows")
        if found:
            export = found[0]
            check(owner_of(export) == int(window), "the export window names the main window as its owner")
            check(wait_for(lambda: on_top_and_active(export), 30), "the export window opens on top and active")
            # The program stamps the main window with the time of every click it receives: once the
            # stamp moves, the window manager has acted on the click.
            before = window_property(window, "_NET_WM_USER_TIME")
            click(window, BESIDE_THE_EXPORT_WINDOW)
            check(wait_for(lambda: window_property(window, "_NET_WM_USER_TIME") != before, 30),
                  "the program receives the click on the main window")
            check(wait_for(lambda: on_top_and_active(export), 30),
                  "after the click the export window is still on top and active")
            # The window manager activates the main window for a click on its title bar; the disabled
            # main window hands the activation back, so the keyboard reaches the export window.
            # Every change of the active window is watched, so that the main window's turn is seen
            # however short it is.
            spy = subprocess.Popen(["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"], stdout=subprocess.PIPE,
                                   text=True)
            seen = []
            reader = threading.Thread(target=lambda: [seen.append(line) for line in spy.stdout], daemon=True)
            reader.start()
            check(wait_for(lambda: seen, 30), "the active window is watched")
            click_title_bar(window)
            check(wait_for(lambda: any(int(window) in [int(n, 16) for n in re.findall(r"0x[0-9a-f]+", line)]
                                       for line in seen), 30),
                  "the window manager activates the main window for the click on its title bar")
            spy.kill()
            spy.wait()
            check(wait_for(lambda: on_top_and_active(export), 30),
                  "after a click on the main window's title bar the export window is on top and active")
            subprocess.run(["xdotool", "key", "Escape"], check=True)
            check(wait_for(lambda: not windows_of(program.pid, "^Export$"), 30),
                  "Escape after the title bar click closes the export window")
            check(wait_for(lambda: focus(window), 30), "the main window has the keyboard again")
            choose_from_main_menu(program, window, 4, "export again")
            found = appearing(lambda: windows_of(program.pid, "^Export$"))
            check(found is not None, "the export window shows again")
            export = found[0] if found else export
            check(wait_for(lambda: on_top_and_active(export), 30), "the export window opens on top and active again")
            button = appearing(lambda: main_button(export), 30)
            check(button is not None, "the export window's Export button is found")
            if button:
                click(export, button)
                check(wait_for(lambda: os.path.exists(target), 120), "the Export button's click writes the export")
                box = appearing(lambda: windows_of(program.pid, "^Kordane Cut$"), 120)
                check(box is not None and focus(box[0]), "the export's result box shows")
                subprocess.run(["xdotool", "key", "Return"], check=True)
        subprocess.run(["wmctrl", "-i", "-c", window], check=True)
    check(ends(program, 60) and program.returncode == 0,
          "the program ends with 0, not %s; it said: %s" % (program.returncode, said(home)))
    stop(program)
    windows_let_go()


def main():
    return run_with_window_manager("kd-xowned-", export_over_a_clicked_main_window)


if __name__ == "__main__":
    sys.exit(main())
