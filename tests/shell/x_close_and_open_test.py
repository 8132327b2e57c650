#!/usr/bin/env python3
"""The real program on an X display (run under xvfb-run) with a window manager (openbox, started
here), driven by keys and clicks the X server makes (xdotool), each start in fresh private folders
and in ordinary use (no automation switch):

- a project file handed to the program opens as a project, never as a medium: given on the command
  line, handed over by a second start, and on a first start after the agreement (the small consent
  window shows first);
- nothing is lost on close: Delete removes the project's selected clip, and the program is closed
  at once, well inside the two seconds of the autosave, by Alt+F4 through the window manager, by
  the window manager's close request (wmctrl), and by SIGTERM, SIGHUP and SIGINT. Each time the
  program ends with 0, the project file no longer holds the clip, and the projects folder holds
  no other project. SIGTERM also ends the program while a dialog the window owns is open (the open
  dialog of Ctrl+O, which saves first).

usage: x_close_and_open_test.py PROGRAM"""
import os
import signal
import subprocess
import sys
import time

import x_program
from x_program import (Home, agree, check, click, consent_buttons, consent_page_shown, editor_shown, editor_window,
                       ends, film_project, focus, main_window, run_with_window_manager, said, start, stop, title_of,
                       wait_for, window_width, windows_let_go, windows_of)

x_program.PROGRAM = os.path.abspath(sys.argv[1])
CLIP_LINE = "clip\t"


def clips_in(path):
    with open(path, encoding="utf-8") as f:
        return sum(1 for line in f if line.startswith(CLIP_LINE))


def saved_projects(home):
    """Project files in the user's projects folder: an autosaved untitled project would be one."""
    folder = os.path.join(home.path, "data", "Kordane Cut", "projects")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def let_go(program):
    stop(program)
    windows_let_go()


def over_the_open_dialog(program, window):
    # Ctrl+O saves the edit and shows the open dialog, which the window owns.
    subprocess.run(["xdotool", "key", "Delete", "ctrl+o"], check=True)
    check(wait_for(lambda: len(windows_of(program.pid)) >= 2, 60), "SIGTERM over a dialog: the open dialog shows")
    program.send_signal(signal.SIGTERM)


CLOSES = {
    "Alt+F4": lambda program, window: subprocess.run(["xdotool", "key", "Delete", "alt+F4"], check=True),
    "wmctrl": lambda program, window: (subprocess.run(["xdotool", "key", "Delete"], check=True),
                                       subprocess.run(["wmctrl", "-i", "-c", window], check=True)),
    "SIGTERM": lambda program, window: (subprocess.run(["xdotool", "key", "Delete"], check=True),
                                        program.send_signal(signal.SIGTERM)),
    "SIGHUP": lambda program, window: (subprocess.run(["xdotool", "key", "Delete"], check=True),
                                       program.send_signal(signal.SIGHUP)),
    "SIGINT": lambda program, window: (subprocess.run(["xdotool", "key", "Delete"], check=True),
                                       program.send_signal(signal.SIGINT)),
    "SIGTERM over a dialog": over_the_open_dialog,
}


def edit_then_close(name, home, program, window, film, close):
    """Deletes the selected clip with a real key, closes the program `close`'s way at once, and checks
    that the file holds the edit."""
    if not window or not focus(window):
        check(False, name + ": the project's window has the keyboard")
        return
    began = time.monotonic()
    CLOSES[close](program, window)
    gap = (time.monotonic() - began) * 1000
    print("[ note ] %s: the close came %.0f ms after the key" % (name, gap), flush=True)
    check(ends(program, 60) and program.returncode == 0,
          "%s: the program ends with 0, not %s; it said: %s" % (name, program.returncode, said(home)))
    check(clips_in(film) == 1, "%s: the project file holds the edit (%d clips, not 1)" % (name, clips_in(film)))
    check(saved_projects(home) == [], "%s: no other project is saved: %s" % (name, saved_projects(home)))


def command_line_then_close(root, clip, close):
    name = "command line, " + close
    home = Home(root, "start " + close)
    agree(home)
    film = film_project(home, clip)
    program = start(home, [film])
    window = editor_window(program, "film.kdcut")
    check(window is not None, name + ": the window names the project and shows the editor")
    edit_then_close(name, home, program, window, film, close)
    let_go(program)


def handed_over_then_close(root, clip):
    name = "handed over"
    home = Home(root, "hand-over")
    agree(home)
    film = film_project(home, clip)
    first = start(home, [])
    window = main_window(first.pid)
    second = start(home, [film])
    check(ends(second, 60) and second.returncode == 0, name + ": the second start hands over and ends with 0")
    check(window is not None and wait_for(lambda: "film.kdcut" in title_of(window), 60)
          and wait_for(lambda: editor_shown(window), 60),
          name + ": the running program's window names the project and shows the editor")
    edit_then_close(name, home, first, window, film, "Alt+F4")
    let_go(first)


def first_start_waits_for_the_agreement(root, clip, buttons):
    name = "first start"
    home = Home(root, "first start")
    film = film_project(home, clip)
    program = start(home, [film])
    window = main_window(program.pid)
    check(window is not None and consent_page_shown(window, buttons) and "film.kdcut" not in title_of(window),
          name + ": the small consent window shows first")
    if window:
        click(window, buttons.agree)
        check(wait_for(home.agreement, 30), name + ": the agreement is stored")
        check(wait_for(lambda: "film.kdcut" in title_of(window), 60), name + ": the project opens after the agreement")
        # The title names the project as soon as it is loaded, while the window still has the consent
        # page's shape; the editor is ready once the window has taken the main shape and painted its
        # page.
        check(wait_for(lambda: window_width(window) >= 800 and editor_shown(window), 60),
              name + ": the window takes the main shape and shows the editor")
        edit_then_close(name, home, program, window, film, "Alt+F4")
    let_go(program)


def main():
    def closes(root, clip):
        for close in CLOSES:
            command_line_then_close(root, clip, close)
        handed_over_then_close(root, clip)
        buttons = consent_buttons(root)
        windows_let_go()
        check(buttons is not None, "the consent page's buttons are found")
        if buttons:
            first_start_waits_for_the_agreement(root, clip, buttons)
    return run_with_window_manager("kd-xclose-", closes)


if __name__ == "__main__":
    sys.exit(main())
