#!/usr/bin/env python3
"""The real program on an X display (run under xvfb-run) with a window manager (openbox, started
here), driven by keys the X server makes (xdotool), each start in fresh private folders and in
ordinary use (no automation switch), given a project name that is no regular file: a FIFO, a
folder or a socket named odd.kdcut.

- Chosen with Open... (Ctrl+O, the name typed into the open dialog), it is refused with the box
  "The project cannot be opened.", the open project stays, and the program ends with 0 on Alt+F4.
  The rows are the FIFO and the socket: the dialog goes into a folder instead of choosing it.
- Given on the command line, or handed over by a second start, it is refused with the same box;
  the program goes on without it and ends with 0.

Nothing may wait on the FIFO. Should the program wait all the same, the FIFO's reader is let go
once the check's bound has passed, so that the run ends, and the check fails.

usage: x_non_regular_open_test.py PROGRAM"""
import os
import socket
import stat
import subprocess
import sys

import x_program
from x_program import (Home, agree, appearing, check, ends, focus, focused_window, main_window, stop, title_of,
                       wait_for, window_width, windows_let_go, windows_of)

x_program.PROGRAM = os.path.abspath(sys.argv[1])
REFUSED_BOX = "Kordane Cut"  # the title of the program's message boxes
OPEN_DIALOG = "Open project"
IS_KIND = {"fifo": stat.S_ISFIFO, "folder": stat.S_ISDIR, "socket": stat.S_ISSOCK}


def make(path, kind):
    if kind == "fifo":
        os.mkfifo(path, 0o600)
    elif kind == "folder":
        os.mkdir(path)
    else:
        with socket.socket(socket.AF_UNIX) as s:
            s.bind(path)  # the name stays after the socket is closed


def still_the_same(path, kind):
    try:
        return IS_KIND[kind](os.lstat(path).st_mode)
    except OSError:
        return False


def release(path):
    """Lets a reader stuck in open() on the FIFO go; whether there was one."""
    try:
        os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
        return True
    except OSError:
        return False


def titled(pid, title):
    """The program's window of that title, else None."""
    return next((w for w in windows_of(pid) if title_of(w) == title), None)


def shown(pid, title):
    return titled(pid, title) is not None


def key(*keys):
    subprocess.run(["xdotool", "key"] + list(keys), check=True)


def end_with_alt_f4(name, program, odd):
    key("alt+F4")
    ended = ends(program, 60)
    if not ended and release(odd):
        check(False, name + ": the program waited on the FIFO")
    check(ended and program.returncode == 0, "%s: the program ends with 0, not %s" % (name, program.returncode))
    stop(program)
    windows_let_go()


def chosen_with_open(root, clip, kind):
    name = "Open..., " + kind
    home = Home(root, "open " + kind)
    agree(home)
    film = os.path.join(home.path, "film.kdcut")
    with open(film, "w", encoding="utf-8") as f:
        f.write("KDCUT\tv2\nasset\t0\t%s\nclip\t0\t0\t20000000\t1000\n" % clip)
    odd = os.path.join(home.path, "odd.kdcut")
    make(odd, kind)
    program = home.start([film])
    window = main_window(program.pid, "film.kdcut")
    if not window or not focus(window):
        check(False, name + ": the project's window has the keyboard")
    else:
        key("ctrl+o")
        dialog = appearing(lambda: titled(program.pid, OPEN_DIALOG))
        if not dialog or not wait_for(lambda: focused_window() == dialog, 60):
            check(False, name + ": the open dialog shows and has the keyboard")
        else:
            # The dialog's name box has the keyboard.
            subprocess.run(["xdotool", "type", "--delay", "20", odd], check=True)
            key("Return")
            box = appearing(lambda: titled(program.pid, REFUSED_BOX))
            if kind == "fifo" and release(odd):
                check(False, name + ": the program waited on the FIFO")
            check(box is not None, name + ": the program refuses it with its box")
            if box:
                check(wait_for(lambda: focused_window() == box, 60), name + ": the box has the keyboard")
                key("Return")
                check(wait_for(lambda: not shown(program.pid, REFUSED_BOX), 30), name + ": the box closes")
            check("film.kdcut" in title_of(window), name + ": the open project stays open")
            check(focus(window), name + ": the window has the keyboard again")
    end_with_alt_f4(name, program, odd)
    check(still_the_same(odd, kind), name + ": the name is left as it was")


def boxes(pid):
    """The program's message boxes: titled as the program's untitled main window is, but narrow."""
    return [w for w in windows_of(pid) if title_of(w) == REFUSED_BOX and window_width(w) < 900]


def refused_and_closed(name, program, odd, kind):
    refused = wait_for(lambda: boxes(program.pid), 60)
    if kind == "fifo" and release(odd):
        check(False, name + ": the program waited on the FIFO")
    check(refused, name + ": the program refuses it with its box")
    if refused:
        found = boxes(program.pid)
        if found:
            focus(found[0])
        key("Return")
        check(wait_for(lambda: not boxes(program.pid), 30), name + ": the box closes")


def goes_on_without_it(name, program, window, odd, kind):
    check(window is not None and "odd.kdcut" not in title_of(window), name + ": the program goes on without it")
    if window:
        check(focus(window), name + ": the window has the keyboard")
    end_with_alt_f4(name, program, odd)
    check(still_the_same(odd, kind), name + ": the name is left as it was")


def given_on_the_command_line(root, kind):
    name = "command line, " + kind
    home = Home(root, "command line " + kind)
    agree(home)
    odd = os.path.join(home.path, "odd.kdcut")
    make(odd, kind)
    program = home.start([odd])
    refused_and_closed(name, program, odd, kind)
    goes_on_without_it(name, program, main_window(program.pid), odd, kind)


def handed_over(root, kind):
    name = "handed over, " + kind
    home = Home(root, "handed over " + kind)
    agree(home)
    odd = os.path.join(home.path, "odd.kdcut")
    make(odd, kind)
    program = home.start([])
    window = main_window(program.pid)
    second = home.start([odd])
    check(ends(second, 60), name + ": the second start hands over and ends")
    refused_and_closed(name, program, odd, kind)
    goes_on_without_it(name, program, window, odd, kind)


def drive(root, clip):
    for kind in ("fifo", "socket"):
        chosen_with_open(root, clip, kind)
    for kind in ("fifo", "folder", "socket"):
        given_on_the_command_line(root, kind)
    handed_over(root, "folder")


if __name__ == "__main__":
    sys.exit(x_program.run_with_window_manager("kd-xodd-", drive))
