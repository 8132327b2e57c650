#!/usr/bin/env python3
"""The real program on an X display (run under xvfb-run) with a window manager (openbox, started
here), driven by clicks and keys the X server makes (xdotool), each run in fresh private folders:
automatic captions run with a stand-in speech tool that reports its first progress and then works
on for good (tests/captions/fake_whisper_cli.py, mode "hang"), and the window is closed while the
tool runs, by the close button of its title bar, by the window manager's close request (wmctrl)
and by Alt+F4, several times each. The command runs inside the click on the menu and pumps the
window's messages there, so the close destroys the window under that click's handler.

Every time the program ends with 0, the speech tool has ended and no caption temporary file is left.
The project is handed to the running editor by a second start (as opening a project file does), so
that the menu is used from the program's main loop, as a user's clicks are.

usage: x_close_during_captions_test.py PROGRAM"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys

import x_program
from x_program import (Home, agree, appearing, check, choose_from_main_menu, editor_with_handed_project, ends,
                       film_project, focus, run_with_window_manager, said, stop, wait_for, windows_let_go, windows_of)

x_program.PROGRAM = os.path.abspath(sys.argv[1])
STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "captions", "fake_whisper_cli.py")
TIMES_EACH = 3


def speech_tool(root):
    """A folder with the stand-in tool and a model file big enough to count as one."""
    folder = os.path.join(root, "whisper")
    os.makedirs(folder)
    shutil.copy(STAND_IN, os.path.join(folder, "whisper-cli"))
    os.chmod(os.path.join(folder, "whisper-cli"), 0o755)
    with open(os.path.join(folder, "ggml-base.bin"), "wb") as f:
        f.truncate(11 * 1024 * 1024)
    return folder


def outer_frame(window):
    """The window's client origin on the screen, its width, and the frame's right and top widths."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    value = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
    extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
    left, right, top, bottom = (int(n) for n in re.findall(r"\d+", extents.split("=")[-1]))
    return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), right, top


def close_by_title_bar(window):
    x, y, width, right, top = outer_frame(window)
    # openbox puts the close button last in the title bar, a square as high as the bar's inside.
    subprocess.run(["xdotool", "mousemove", str(x + width + right - top // 2), str(y - top // 2), "click", "1"],
                   check=True)


CLOSES = {
    "title bar": close_by_title_bar,
    "wmctrl": lambda window: subprocess.run(["wmctrl", "-i", "-c", window], check=True),
    "Alt+F4": lambda window: subprocess.run(["xdotool", "key", "alt+F4"], check=True),
}


def running(pid):
    """Whether the process runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False




def tool_started(log):
    """The stand-in tool's process id once it has started, else None."""
    try:
        with open(log, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f if line.strip()]
    except (OSError, ValueError):
        return None
    return lines[0]["pid"] if lines else None


def caption_files(temp):
    folder = os.path.join(temp, "kordane-%d" % os.getuid())
    return sorted(n for n in os.listdir(folder) if n.startswith("kdcut_ac_")) if os.path.isdir(folder) else []


def close_during_captions(root, clip, tool, close, n):
    name = "%s %d" % (close, n)
    home = Home(root, "captions %s %d" % (close, n))
    agree(home, {"WhisperDir": tool})
    temp, log = os.path.join(home.path, "tmp"), os.path.join(home.path, "tool.log")
    os.makedirs(temp)
    home.env.update(TMPDIR=temp, KD_FAKE_WHISPER_MODE="hang", KD_FAKE_WHISPER_LOG=log)
    program, window = editor_with_handed_project(home, film_project(home, clip), name)
    if window:
        # Open…, Save, Save As…, Export…, Import Subtitle File…, Make Auto Captions…
        choose_from_main_menu(program, window, 6, name)
        box = appearing(lambda: windows_of(program.pid, "^Auto captions$"))
        check(box is not None, name + ": the command asks to go on")
        if box and focus(box[0]):
            subprocess.run(["xdotool", "key", "Return"], check=True)
        tool_pid = appearing(lambda: tool_started(log), 120)
        check(tool_pid is not None, name + ": the speech tool runs")
        if tool_pid:
            CLOSES[close](window)
            check(ends(program, 60) and program.returncode == 0,
                  "%s: the program ends with 0, not %s; it said: %s" % (name, program.returncode, said(home)))
            check(wait_for(lambda: not running(tool_pid), 60), name + ": the speech tool has ended")
            check(caption_files(temp) == [], "%s: no caption file is left: %s" % (name, caption_files(temp)))
            if running(tool_pid):
                os.kill(tool_pid, signal.SIGKILL)
    stop(program)
    windows_let_go()


def main():
    def closes(root, clip):
        tool = speech_tool(root)
        for n in range(1, TIMES_EACH + 1):
            for close in CLOSES:
                close_during_captions(root, clip, tool, close, n)
    return run_with_window_manager("kd-xcaptions-", closes, sound=True)


if __name__ == "__main__":
    sys.exit(main())
