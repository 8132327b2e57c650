#!/usr/bin/env python3
"""The editor's windows on a small or scaled screen, in the real program on an X display (run under
xvfb-run at the screen size of the case) with a window manager (openbox), clicked by the X server
(xdotool). Every frame is the whole window, the frame the window manager draws included, and must lie
inside the screen, and stay there:

- the first window of a start with the agreement stored: the program's state dump reports no two
  controls of different parts of the page over each other and none past the client area, for the
  client area the X server shows; the play button answers a click (the time beside it runs); the
  window maximised, then restored, is inside the screen;
- `consent=N`: N first starts (nothing stored) whose consent window a click on "Agree and continue"
  turns into the editor's window, of its designed size and centred (its frame is printed);
- `export=LANG,...`: in each language, the export window opened by a click on Export and grown by a
  click on the custom bit rate; its Export button is seen once the window is scrolled to its end.

usage: x_window_fit_test.py PROGRAM [scale=N] [fontdpi=N] [consent=N] [export=LANG,...]
(scale and fontdpi are the toolkit's QT_SCALE_FACTOR and QT_FONT_DPI)"""
import functools
import os
import re
import shutil
import subprocess
import sys
import time

import x_program
from x_program import Home, agree, appearing, check, click, consent_buttons, ends, film_project, main_window, \
    run_with_window_manager, said, start, stop, wait_for, windows_let_go, windows_of

x_program.PROGRAM = os.path.abspath(sys.argv[1])
OPTIONS = dict(arg.split("=", 1) for arg in sys.argv[2:])
SCALE = int(OPTIONS.get("scale", "1"))
FONT_DPI = int(OPTIONS.get("fontdpi", "96"))
UI = SCALE * FONT_DPI // 96  # device pixels per design pixel
ENVIRONMENT = {}
if SCALE != 1:
    ENVIRONMENT["QT_SCALE_FACTOR"] = str(SCALE)
if FONT_DPI != 96:
    ENVIRONMENT["QT_FONT_DPI"] = str(FONT_DPI)
# The export window's drop-down of the rate mode and the row of the custom rate in its open list, in
# design pixels of its client area: the same in every language, and the middle of the row is inside
# the box whichever side the labels stand on.
RATE_MODE_BUTTON = (260, 191)
CUSTOM_RATE_ROW = (260, 304)
ACCENT = (0x5C, 0xB8, 0xE8)  # the light palette's accent, the colour of a window's main button
CONTROL = (0xE9, 0xEE, 0xFC)  # the light palette's control colour, the colour of its other buttons


def geometry(window):
    """The client area's screen position and size."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    return [int(re.search(name + r":\s+(-?\d+)", info).group(1))
            for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]


def frame_extents(window):
    """_NET_FRAME_EXTENTS: left, right, top (the title bar), bottom; None before the window manager
    has framed the window."""
    out = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
    extents = [int(n) for n in re.findall(r"-?\d+", out.split("=", 1)[1])] if "=" in out else []
    return extents if len(extents) == 4 else None


def frame_geometry(window):
    """The whole window's screen position and size: the client area and the frame around it; None
    while the window manager has not framed it."""
    x, y, width, height = geometry(window)
    extents = frame_extents(window)
    if extents is None:
        return None
    left, right, top, bottom = extents
    return x - left, y - top, width + left + right, height + top + bottom


@functools.cache
def screen_size():
    """The screen's width and height (one screen for the whole run)."""
    info = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True).stdout
    return [int(re.search(name + r":\s+(\d+)", info).group(1)) for name in ("Width", "Height")]


def inside_screen(frame):
    width, height = screen_size()
    x, y, w, h = frame
    return x >= 0 and y >= 0 and x + w <= width and y + h <= height


def stays_inside(window, what, shaped=lambda frame: True):
    """Checks that the window's frame, once `shaped` holds for it, lies inside the screen and stays
    there for two seconds (the window manager may pass through other frames on the way there);
    returns the last frame seen."""
    frames, since = [], []

    def look():
        frames.append(frame_geometry(window))
        if not (frames[-1] and shaped(frames[-1]) and inside_screen(frames[-1])):
            del since[:]
            return False
        since.append(time.time())
        return since[-1] - since[0] >= 2

    ok = wait_for(look, 60)
    check(ok, "%s: the window with its frame (last %s) lies inside the %dx%d screen" %
          ((what, frames[-1] if frames else None) + tuple(screen_size())))
    return frames[-1] if frames else None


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
    for name in ("play", "export"):
        found = re.search(r"rc%s=(-?\d+),(-?\d+),(-?\d+),(-?\d+)" % name.capitalize(), text)
        values[name] = [int(n) for n in found.groups()] if found else None
    return values


def start_with_dump(home, args):
    """The program started with a state dump; its window and the dump's values once written."""
    dump = os.path.join(home.path, "dump.txt")
    program = start(home, args, dict(ENVIRONMENT, KD_CUT_DUMP=dump, KD_CUT_DUMPDELAY="3"))
    window = main_window(program.pid)
    check(window is not None, "the main window shows")
    values = None
    if window:
        found = []
        check(wait_for(lambda: found.append(dump_values(dump)) or found[-1], 120), "the program writes its dump")
        values = found[-1]
    return program, window, values


def maximised(window):
    state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True, text=True).stdout
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def set_maximised(window, on):
    """Asks the window manager to maximise or restore the window, as its title bar's button and a
    task bar do (the tests' window manager has no mouse bindings of its own)."""
    subprocess.run(["wmctrl", "-i", "-r", window, "-b", ("add" if on else "remove") +
                    ",maximized_vert,maximized_horz"], check=True)


def close(program, home, window):
    subprocess.run(["wmctrl", "-i", "-c", window], check=True)
    check(ends(program, 60), "the program ends; it said: %s" % said(home))
    stop(program)
    windows_let_go()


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
    program, window, values = start_with_dump(home, [project])
    if window and values:
        stays_inside(window, "the first window")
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
        set_maximised(window, True)
        check(wait_for(lambda: maximised(window), 30), "the window manager maximises the window")
        # The state is set before the window has its new size: it is restored once it fills the screen.
        check(wait_for(lambda: geometry(window)[2] >= screen_size()[0] - 2, 30),
              "the maximised window fills the screen's width (%s)" % geometry(window))
        set_maximised(window, False)
        check(wait_for(lambda: not maximised(window), 30), "and restores it")
        stays_inside(window, "the restored window")
        close(program, home, window)
    else:
        stop(program)


def consent_then_editor(root, starts):
    """First starts: the consent window, then a real click on its agree button."""
    buttons = consent_buttons(root, ENVIRONMENT)
    windows_let_go()
    check(buttons is not None, "the consent page's buttons are found")
    if not buttons:
        return
    agree_point = (buttons[0][0] * SCALE, buttons[0][1] * SCALE)
    for n in range(starts):
        name = "first start %d" % (n + 1)
        home = Home(root, "first%d" % n)
        program = start(home, [], ENVIRONMENT)
        window = main_window(program.pid)
        check(window is not None, name + ": the consent window shows")
        if not window:
            stop(program)
            continue
        consent = stays_inside(window, name + ": the consent window")
        click(window, agree_point)
        check(wait_for(home.agreement, 30), name + ": the click on the agree button stores the agreement")
        # The editor's window is the larger one.
        frame = stays_inside(window, name + ": the editor's window after the agreement",
                             lambda f: consent is not None and f[2] > consent[2])
        print("%s: frame %s, screen %dx%d" % ((name, frame) + tuple(screen_size())), flush=True)
        shape = editor_shape()
        check(frame is not None and all(abs(a - b) <= SCALE for a, b in zip(frame, shape)),
              "%s: the editor's window has its size, centred: %s, not %s" % (name, shape, frame))
        close(program, home, window)


def editor_shape():
    """The frame the editor's window takes on this screen: 86 % of the width and 90 % of the height,
    at least 1360 x 820, at least the minimum size (1180 x 680 at 96 DPI), never more than the
    screen, centred (in device pixels, the toolkit's scale applied)."""
    width, height = [n // SCALE for n in screen_size()]
    w = max(min(width, max(1360, int(width * 0.86))), min(width, 1180 * FONT_DPI // 96))
    h = max(min(height, max(820, int(height * 0.9))), min(height, 680 * FONT_DPI // 96))
    return [n * SCALE for n in ((width - w) // 2, (height - h) // 2, w, h)]


def export_window_fits(root, clip, language):
    """The export window opened in `language` and grown for the custom bit rate."""
    name = "export window (%s)" % language
    home = Home(root, "export-" + language)
    home.env["KD_LANG"] = language
    agree(home)
    program, window, values = start_with_dump(home, [film_project(home, clip)])
    button = values and values["export"]
    check(not values or button is not None, name + ": the dump gives the Export button")
    if not (window and button):
        stop(program)
        return
    click(window, ((button[0] + button[2]) // 2 * SCALE, (button[1] + button[3]) // 2 * SCALE))
    found = appearing(lambda: [w for w in windows_of(program.pid) if w != window])
    check(found is not None, name + ": a click on Export opens the export window")
    if found:
        export = found[0]
        opened = stays_inside(export, name + ": the export window as it opens")
        # The list opens in the same window, over the rows below its button.
        x, y, _, _ = geometry(export)
        row = [x + (CUSTOM_RATE_ROW[0] - 40) * UI, y + (CUSTOM_RATE_ROW[1] - 10) * UI, 80 * UI, 20 * UI]
        shown = [pixels(row)]
        click(export, (RATE_MODE_BUTTON[0] * UI, RATE_MODE_BUTTON[1] * UI))
        check(wait_for(lambda: shown.append(pixels(row)) or shown[-1] != shown[0], 30),
              name + ": a click on the rate mode opens its list")
        click(export, (CUSTOM_RATE_ROW[0] * UI, CUSTOM_RATE_ROW[1] * UI))
        stays_inside(export, name + ": the export window grown for the custom bit rate",
                     lambda f: opened is not None and f[3] > opened[3])
        # Scrolled to its end (when it is taller than the screen allows), it shows its Export button.
        x, y, width, height = geometry(export)
        subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "--repeat", "20",
                        "--delay", "20", "5"], check=True)
        check(wait_for(lambda: export_buttons_show(export), 30), name + ": its Export button shows")
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        check(wait_for(lambda: export not in windows_of(program.pid), 30), name + ": Escape closes the export window")
    close(program, home, window)


def colour_class(colour, slack):
    """A regular expression for one rgb24 pixel of about that colour."""
    return b"".join(b"[%s-%s]" % (re.escape(bytes([max(0, c - slack)])), re.escape(bytes([min(255, c + slack)])))
                    for c in colour)


ACCENT_PIXEL = colour_class(ACCENT, 8)
CONTROL_PIXEL = colour_class(CONTROL, 3)
ANY_PIXEL = b"[\\s\\S]{3}"
OTHER_PIXEL = b"(?:(?!%s|%s)%s)" % (ACCENT_PIXEL, CONTROL_PIXEL, ANY_PIXEL)
# The export window's two buttons in one row of pixels: the Export button, an accent run of its 110
# design pixels (the sound toggle is 92, a radio dot 12, a typed field's frame and a chosen row of a
# list are wider), and past the 8 between them the Cancel button, a control-coloured run of 90, on
# its right (or on its left, in a mirrored window). The bounds leave room for the anti-aliased edges;
# the lazy prefix keeps the match on whole pixels.
EXPORT_RUN = b"((?:%s){%d,%d})" % (ACCENT_PIXEL, 105 * UI, 112 * UI)
CANCEL_RUN = b"(?:%s){%d,%d}" % (CONTROL_PIXEL, 86 * UI, 92 * UI)
BETWEEN = b"%s{%d,%d}" % (OTHER_PIXEL, 4 * UI, 12 * UI)
EDGE = b"(?:%s|%s)" % (ACCENT_PIXEL, CONTROL_PIXEL)
EXPORT_BUTTONS = re.compile(b"(?:%s)*?(?:(?<!%s)%s%s%s(?!%s)|(?<!%s)%s%s%s(?!%s))" % (
    ANY_PIXEL, EDGE, EXPORT_RUN, BETWEEN, CANCEL_RUN, EDGE, EDGE, CANCEL_RUN, BETWEEN, EXPORT_RUN, EDGE))
SOME_ACCENT = re.compile(b"(?:%s)*?%s" % (ANY_PIXEL, ACCENT_PIXEL))


def export_buttons_show(window):
    """Whether the screen shows the export window's Export button, and Cancel beside it, whole: the
    lowest row of pixels that shows them both has, a few rows below it inside the window, a row
    where the Export button has ended."""
    x, y, width, height = geometry(window)
    shown = pixels([x, y, width, height])
    if len(shown) != width * height * 3:
        return False
    row = lambda py: shown[py * width * 3:(py + 1) * width * 3]
    for py in range(height - 1, -1, -1):
        found = EXPORT_BUTTONS.match(row(py))
        if found:
            left, right = found.span(1) if found.group(1) else found.span(2)
            # The rounded corners shorten the button's lowest rows: its end is looked for below them.
            return any(not SOME_ACCENT.match(row(below)[left:right]) for below in range(py + 1, min(height, py + 1 + 8 * UI)))
    return False


def main():
    def body(root, clip):
        first_window_fits(root, clip)
        consent_then_editor(root, int(OPTIONS.get("consent", "0")))
        for language in filter(None, OPTIONS.get("export", "").split(",")):
            export_window_fits(root, clip, language)
    return run_with_window_manager("kd-xfit-", body)


if __name__ == "__main__":
    sys.exit(main())
