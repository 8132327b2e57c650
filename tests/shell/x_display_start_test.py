#!/usr/bin/env python3
"""Starts of the real program on an X display (run under xvfb-run), clicked with real X pointer
events (xdotool), each in fresh private folders:

- a first start with a file shows the consent page and imports nothing until the user answers:
  declining closes the program with no project and no stored agreement; agreeing stores the
  agreement and the clip lands in an autosaved project;
- the same with the file handed over by a second start while the consent page shows;
- a start that cannot open a library it needs (an unreadable FFmpeg library first on the library
  path) names it in a box, after the home page has shown or, when a file was given, before the file
  is opened (also when a second start hands a file over at once); Enter closes the box and the
  program ends with 1 and nothing imported;
- a translation run starts no program, not even the D-Bus daemon that the toolkit's D-Bus library
  would launch on an X display when no session bus is named (a stand-in dbus-launch first on PATH
  notes any start).

usage: x_display_start_test.py PROGRAM"""
import glob
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

import x_program
from x_program import (Home, appearing, check, click, client_size, consent_buttons, consent_page_shown, ends, failures,
                       focused_window, main_window, stop, wait_for, window_width, windows_of)

x_program.PROGRAM = os.path.abspath(sys.argv[1])


def consent_waits(root, name, clip, hand_over, consent):
    """A start with `clip` (on its command line, or handed over by a second start) on the consent
    page; returns the home, the running program and its window (None unless it shows the page),
    after checking nothing came in."""
    home = Home(root, name)
    # Its only switch names the projects folder: automated runs save nowhere else.
    first = home.start([] if hand_over else [clip], {"KD_CUT_PROJDIR": home.projects_folder()})
    window = main_window(first.pid)
    check(window is not None and consent_page_shown(window, consent), name + ": the consent page shows")
    if hand_over:
        second = home.start([clip])
        check(ends(second, 60) and second.returncode == 0, name + ": the second start hands over and ends with 0")
    # Nothing to wait for here: what is checked is that nothing comes. The start-up import is due
    # within a second of the start, the autosave within two.
    time.sleep(4)
    check(home.projects() == [], name + ": nothing is imported or saved before the answer")
    shown = first.poll() is None and window is not None and client_size(window) == tuple(consent.client)
    check(shown, name + ": the consent page waits for the answer")
    return home, first, window if shown else None


def first_start_with_a_file(root, clip, buttons):
    for hand_over in (False, True):
        kind = "handed over" if hand_over else "command line"
        home, program, window = consent_waits(root, "decline " + kind, clip, hand_over, buttons)
        if window:
            click(window, buttons[1])
            check(ends(program, 60) and program.returncode == 0, "decline %s: the program closes" % kind)
            check(home.projects() == [] and not home.agreement(),
                  "decline %s: no project and no agreement are left" % kind)
        stop(program)

        home, program, window = consent_waits(root, "agree " + kind, clip, hand_over, buttons)
        if window:
            click(window, buttons[0])
            check(wait_for(home.agreement, 30), "agree %s: the agreement is stored" % kind)
            saved = wait_for(lambda: any(clip in open(p, encoding="utf-8").read() for p in home.projects()), 60)
            check(saved, "agree %s: the clip is in an autosaved project" % kind)
            # The resize to the editor's size is the window system's to carry out: awaited, not raced.
            check(wait_for(lambda: window_width(window) > 800, 30),
                  "agree %s: the editor has the main window's size" % kind)
        stop(program)


def hand_over_at_once(home, path):
    address = os.path.join(home.path, "run", "kordane", "Kordane.Cut.Singleton.sock")
    until = time.time() + 60
    while time.time() < until:
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.connect(address)
                units = (path + "\0").encode("utf-16-le")
                s.sendall(b"KDHO" + struct.pack("<II", 1, len(units)) + b"\x01" + units)
                s.settimeout(60)
                return len(s.recv(1)) == 1
        except OSError:
            time.sleep(0.002)
    return False


def a_missing_library_is_named(root, clip):
    broken = os.path.join(root, "broken-libraries")
    os.makedirs(broken, exist_ok=True)
    for major in range(4, 10):  # whichever the build uses: an empty file cannot be loaded
        open(os.path.join(broken, "libswscale.so.%d" % major), "w").close()
    for args, hand_over in (([], False), ([clip], False), ([], True)):
        name = "missing library, " + ("a file handed over at once" if hand_over else
                                      "a file given" if args else "plain start")
        home = Home(root, "missing %d%d" % (len(args), hand_over))
        os.makedirs(os.path.join(home.path, "config", "Kordane"))
        with open(os.path.join(home.path, "config", "Kordane", "registry.reg"), "w", encoding="utf-8") as f:
            f.write('[HKCU\\Software\\Kordane Cut]\n"eulaVer"=dword:00000001\n')
        said = os.path.join(home.path, "stderr.txt")
        # A user's start, with no switch of the program's: a scripted run would log the box and end.
        env = dict(home.env, LD_LIBRARY_PATH=broken)
        with open(said, "w") as err:
            program = subprocess.Popen([x_program.PROGRAM] + args, env=env, stdout=subprocess.DEVNULL, stderr=err)
        if hand_over:
            # What a second start sends, sent as soon as the first one listens: before its first
            # paint, so before it has checked its libraries.
            check(hand_over_at_once(home, clip), name + ": the running program takes the file")
        # The box above the main window (the box is the narrower), once it has the keyboard: a key
        # sent before would go to whatever had it.
        box = appearing(lambda: program.poll() is not None or
                        [w for w in windows_of(program.pid, "Kordane Cut") if window_width(w) < 900], 120)
        boxed = box not in (None, True) and program.poll() is None
        check(boxed, name + ": a box shows while the program waits")
        check(boxed and wait_for(lambda: focused_window() == box[0], 60), name + ": the box has the keyboard")
        subprocess.run(["xdotool", "key", "Return"], check=False)
        check(ends(program, 60) and program.returncode == 1, name + ": Enter ends the program with 1, not " +
              str(program.returncode))
        text = open(said, encoding="utf-8", errors="replace").read()
        check("kordane:" not in text, name + ": no abort on the way: " + text.strip()[:200])
        users_projects = glob.glob(os.path.join(home.path, "data", "Kordane Cut", "projects", "*.kdcut"))
        check(users_projects == [], name + ": nothing is imported")
        stop(program)


def translation_run_starts_no_bus(root, clip):
    home = Home(root, "translation run")
    marker = os.path.join(home.path, "dbus-launch-started")
    fake = os.path.join(home.path, "bin", "dbus-launch")
    with open(fake, "w") as f:
        f.write("#!/bin/sh\necho \"$@\" >> '%s'\nexit 1\n" % marker)
    os.chmod(fake, 0o755)
    home.env["PATH"] = os.path.join(home.path, "bin") + os.pathsep + home.env.get("PATH", "")
    media = os.path.join(home.path, "media")
    os.makedirs(media)
    shutil.copy(clip, os.path.join(media, "clip.mp4"))
    inventory = os.path.join(home.path, "out", "inv.jsonl")
    os.makedirs(os.path.dirname(inventory))
    run = home.start(["--selftest-i18n=" + inventory, media], {"KD_I18N_ONLY": "1"})
    check(ends(run, 300) and run.returncode == 0, "translation run: ends with 0")
    check(not os.path.exists(marker), "translation run: the D-Bus library started no bus daemon")
    first = open(inventory, encoding="utf-8").readline() if os.path.exists(inventory) else ""
    check(first.endswith(',"guard":3}\n'), "translation run: both guards hold: " + first.strip())


def main():
    root = tempfile.mkdtemp(prefix="kd-xstart-")
    try:
        clip = os.path.join(root, "clip.mp4")
        subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", clip],
                       check=True)
        buttons = consent_buttons(root)
        check(buttons is not None, "the consent page's buttons are found")
        if buttons:
            first_start_with_a_file(root, clip, buttons)
        a_missing_library_is_named(root, clip)
        translation_run_starts_no_bus(root, clip)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
