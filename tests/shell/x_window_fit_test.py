#!/usr/bin/env python3
"""The editor's windows on a small or scaled screen, in the real program on an X display (run under
xvfb-run at the screen size of the case) with a window manager (openbox), clicked by the X server
(xdotool). Every frame is the whole window, the frame the window manager draws included, in device
pixels. Each is looked at once the program reports (in its placement log) that its placement of the
window has settled, and the program's placements must lie inside the screen:

- the first window of a start with the agreement stored: the program's state dump reports no two
  controls of different parts of the page over each other and none past the client area, for the
  client area the X server shows; the play button answers a click (the time beside it runs); the
  window maximised, then restored, is inside the screen; maximised and restored again, and dragged
  by its title bar at once, it stays where the drag left it;
- `consent=N`: N first starts (nothing stored) whose consent window a click on "Agree and continue"
  turns into the editor's window, of its designed size and centred (its frame is printed);
- `drags=N`: N first starts where the user moves each window while the program's placement of it
  still settles, partly off the screen: the consent window by its title bar, then, after the click
  on "Agree and continue", the editor's window; each stays where the drag left it (the frames are
  printed);
- `export=LANG,...`: in each language, the export window opened by a click on Export and grown by a
  click on the custom bit rate; its Export button is seen once the window is scrolled to its end.

usage: x_window_fit_test.py PROGRAM [scale=N] [fontdpi=N] [consent=N] [drags=N] [export=LANG,...]
(scale and fontdpi are the toolkit's QT_SCALE_FACTOR, which may be fractional, and QT_FONT_DPI)"""
import functools
import math
import os
import re
import shutil
import subprocess
import sys

import x_program
from x_program import Home, agree, appearing, check, click, consent_buttons, consent_page_shown, ends, film_project, \
    focused_window, main_window, run_with_window_manager, said, start, stop, wait_for, windows_let_go, windows_of

x_program.PROGRAM = os.path.abspath(sys.argv[1])
OPTIONS = dict(arg.split("=", 1) for arg in sys.argv[2:])
SCALE = float(OPTIONS.get("scale", "1"))
FONT_DPI = int(OPTIONS.get("fontdpi", "96"))
UI = SCALE * FONT_DPI / 96  # device pixels per design pixel
ENVIRONMENT = {}
if SCALE != 1:
    ENVIRONMENT["QT_SCALE_FACTOR"] = OPTIONS["scale"]
if FONT_DPI != 96:
    ENVIRONMENT["QT_FONT_DPI"] = str(FONT_DPI)
# The export window's drop-down of the rate mode and the row of the custom rate in its open list, in
# design pixels of its client area: the same in every language, and the middle of the row is inside
# the box whichever side the labels stand on.
RATE_MODE_BUTTON = (260, 191)
CUSTOM_RATE_ROW = (260, 304)
ACCENT = (0x5C, 0xB8, 0xE8)  # the light palette's accent, the colour of a window's main button
CONTROL = (0xE9, 0xEE, 0xFC)  # the light palette's control colour, the colour of its other buttons


def device(n):
    """A length or client point in the toolkit's numbers, in device pixels, rounded as the toolkit
    rounds them."""
    return int(n * SCALE + 0.5)


def toolkit(n):
    """A length in device pixels in the toolkit's numbers."""
    return int(n / SCALE + 0.5)


def ui(n):
    """A length of the design, in device pixels."""
    return int(n * UI + 0.5)


class Placements:
    """The program's placement log (KD_CUT_PLACELOG) for a home's starts: a line when the program
    places a window (or one is restored from maximised), one when that placement has settled, and
    one when it sees the window maximised."""
    def __init__(self, home):
        self.path = os.path.join(home.path, "placements.txt")
        home.env["KD_CUT_PLACELOG"] = self.path

    def of(self, window):
        """The window's lines, "begins", "settled" or "maximised", in order."""
        try:
            with open(self.path, encoding="utf-8") as f:
                text = f.read()
        except OSError:
            return []
        return re.findall(r"^placement (\w+) window=%d\b" % int(window), text, re.M)

    def settling(self, window):
        lines = self.of(window)
        return bool(lines) and lines[-1] == "begins"

    def settled(self, window, since):
        """Whether a placement begun after the window's first `since` lines has settled."""
        lines = self.of(window)
        return len(lines) > since and lines[-1] == "settled"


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


def settled_inside(placements, window, what, since=0):
    """Waits for the program to report its placement of the window settled (one begun after the
    window's first `since` lines), then checks that the frame lies inside the screen; returns it."""
    check(wait_for(lambda: placements.settled(window, since), 120),
          "%s: the program reports the window's placement settled" % what)
    frame = frame_geometry(window)
    check(frame is not None and inside_screen(frame), "%s: the window with its frame (%s) lies inside the %dx%d screen" %
          ((what, frame) + tuple(screen_size())))
    return frame


def drag_title_bar(window, by):
    """Drags the window by its title bar (pressed a third of the way along it) by `by` device pixels,
    as a user moves a window; returns the frame before."""
    frame, extents = frame_geometry(window), frame_extents(window)
    x, y = frame[0] + frame[2] // 3, frame[1] + extents[2] // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"], check=True)
    for step in range(1, 6):
        subprocess.run(["xdotool", "mousemove", str(x + by[0] * step // 5), str(y + by[1] * step // 5)], check=True)
    subprocess.run(["xdotool", "mouseup", "1"], check=True)
    return frame


def early_drag_stands(placements, window, what, by):
    """The user drags the window partly off the screen while the program's placement of it still
    settles: once the program reports the placement settled, the window is where the drag left it
    (its size may still take what the window manager does to the placement meanwhile)."""
    # The user takes the window once the program has put it on the screen: a drag that began on a
    # frame the program was fitting meanwhile would move along with the fit.
    check(wait_for(lambda: inside_screen(frame_geometry(window) or (-1, -1, 0, 0)), 60),
          what + ": the program puts the window on the screen")
    lines = placements.of(window)
    check(lines[-1:] == ["begins"], what + ": the drag begins while the program's placement settles")
    before = drag_title_bar(window, by)
    check(wait_for(lambda: placements.settled(window, len(lines)), 120),
          what + ": the program reports the placement settled after the drag")
    frame = frame_geometry(window)
    dragged = (before[0] + by[0], before[1] + by[1])
    print("%s: frame %s, dragged from %s by %s" % (what, frame, before, list(by)), flush=True)
    check(frame is not None and frame[:2] == dragged and not inside_screen(frame),
          "%s: the window stays where the drag left it, partly off the screen, at %s, not %s" % (what, dragged, frame))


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


def drag_offset():
    """A move that takes a window well past the screen's right and bottom edges."""
    width, height = screen_size()
    return (width * 35 // 100, height * 45 // 100)


def restored(placements, window, what):
    """Maximises the window, restores it, and returns once the restore's placement began (the
    window's number of placement lines before it), None when it does not."""
    since = len(placements.of(window))
    set_maximised(window, True)
    # Restored only once the program has seen it maximised (it reads the state when told it
    # changed; restored by then, it would see no change).
    check(wait_for(lambda: placements.of(window)[since:] == ["maximised"], 60),
          what + ": the program sees the window maximised")
    check(wait_for(lambda: geometry(window)[2] >= screen_size()[0] - 2, 30),
          "%s: the maximised window fills the screen's width (%s)" % (what, geometry(window)))
    since = len(placements.of(window))
    set_maximised(window, False)
    began = wait_for(lambda: not maximised(window) and len(placements.of(window)) > since, 30)
    check(began, what + ": the window manager restores the window")
    return since if began else None


def first_window_fits(root, clip):
    home = Home(root, "fit")
    placements = Placements(home)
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
        settled_inside(placements, window, "the first window")
        cx, cy, cw, ch = geometry(window)
        check(values["client"] == [toolkit(cw), toolkit(ch)],
              "the dump was made at the client size shown (%s, shown %dx%d)" % (values["client"], cw, ch))
        check(values["overlap"] == [0, 0], "no control lies over another or past the client area: %s" % values["overlap"])
        play = values["play"]
        check(play is not None and play[2] > play[0], "the dump gives the play button")
        if play:
            area = [cx + device(play[0]), cy + device(play[1]), device(play[2] - play[0]), device(play[3] - play[1])]
            # The time beside the button runs while the film plays: it changes, and changes again.
            time_area = [area[0] + area[2] + area[2] // 3, area[1], area[2] * 5, area[3]]
            shown = [pixels(time_area)]
            subprocess.run(["xdotool", "mousemove", str(area[0] + area[2] // 2), str(area[1] + area[3] // 2), "click", "1"],
                           check=True)
            for turn in ("starts", "goes on"):
                check(wait_for(lambda: shown.append(pixels(time_area)) or shown[-1] != shown[-2], 30),
                      "a click on ▶ plays the film: the time %s" % turn)
        since = restored(placements, window, "the first window")
        if since is not None:
            settled_inside(placements, window, "the restored window", since)
        # Restored once more and moved by the user at once: the move stands.
        since = restored(placements, window, "the first window again")
        if since is not None:
            early_drag_stands(placements, window, "the restored window dragged", drag_offset())
        close(program, home, window)
    else:
        stop(program)


def first_starts(root, what, consent, starts):
    """First starts (nothing stored), each in a fresh home: for each whose window shows the consent
    page, its name, home, placement log, program and window."""
    for n in range(starts):
        name = "%s %d" % (what, n + 1)
        home = Home(root, "%s%d" % (what.replace(" ", "-"), n))
        placements = Placements(home)
        program = start(home, [], ENVIRONMENT)
        window = main_window(program.pid)
        shaped = window is not None and consent_page_shown(window, consent, SCALE)
        check(shaped, name + ": the consent window shows")
        if shaped:
            yield name, home, placements, program, window
        else:
            stop(program)


def agreed(home, placements, window, consent, name):
    """Clicks "Agree and continue" on the consent page; the window's number of placement lines
    before the click, once the agreement is stored."""
    since = len(placements.of(window))
    click(window, (device(consent.agree[0]), device(consent.agree[1])))
    check(wait_for(home.agreement, 30), name + ": the click on the agree button stores the agreement")
    return since


def consent_then_editor(root, consent, starts):
    """First starts: the consent window, then a real click on its agree button."""
    for name, home, placements, program, window in first_starts(root, "first start", consent, starts):
        settled_inside(placements, window, name + ": the consent window")
        since = agreed(home, placements, window, consent, name)
        frame = settled_inside(placements, window, name + ": the editor's window after the agreement", since)
        print("%s: frame %s, screen %dx%d" % ((name, frame) + tuple(screen_size())), flush=True)
        shape = editor_shape()
        # A toolkit coordinate is not every device pixel's at a fractional scale: an edge may stand
        # that much inside the screen.
        slack = [math.ceil(SCALE)] * 2 + [2 * math.ceil(SCALE)] * 2
        check(frame is not None and all(abs(a - b) <= most for a, b, most in zip(frame, shape, slack)),
              "%s: the editor's window has its size, centred: %s, not %s" % (name, shape, frame))
        close(program, home, window)


def early_drags(root, consent, starts):
    """First starts where the user moves each window while the program's placement of it settles."""
    for name, home, placements, program, window in first_starts(root, "drag", consent, starts):
        # Left, by its title bar, so that the agree button stays on the screen.
        frame = frame_geometry(window)
        early_drag_stands(placements, window, name + ": the consent window", (20 - frame[0] - frame[2] // 3, 0))
        since = agreed(home, placements, window, consent, name)
        check(wait_for(lambda: len(placements.of(window)) > since, 30),
              name + ": the program places the editor's window")
        early_drag_stands(placements, window, name + ": the editor's window after the agreement", drag_offset())
        close(program, home, window)


def editor_shape():
    """The frame the editor's window takes on this screen, in device pixels: 86 % of the width and
    90 % of the height, at least 1360 x 820, at least the minimum size (1180 x 680 at 96 DPI), never
    more than the screen, centred (worked out in the toolkit's numbers, as the program does)."""
    width, height = [toolkit(n) for n in screen_size()]
    w = max(min(width, max(1360, int(width * 0.86))), min(width, 1180 * FONT_DPI // 96))
    h = max(min(height, max(820, int(height * 0.9))), min(height, 680 * FONT_DPI // 96))
    shape = [device(n) for n in ((width - w) // 2, (height - h) // 2, w, h)]
    return [shape[0], shape[1], min(shape[2], screen_size()[0] - shape[0]), min(shape[3], screen_size()[1] - shape[1])]


def export_window_fits(root, clip, language):
    """The export window opened in `language` and grown for the custom bit rate."""
    name = "export window (%s)" % language
    home = Home(root, "export-" + language)
    placements = Placements(home)
    home.env["KD_LANG"] = language
    agree(home)
    program, window, values = start_with_dump(home, [film_project(home, clip)])
    button = values and values["export"]
    check(not values or button is not None, name + ": the dump gives the Export button")
    if not (window and button):
        stop(program)
        return
    click(window, (device((button[0] + button[2]) // 2), device((button[1] + button[3]) // 2)))
    found = appearing(lambda: [w for w in windows_of(program.pid) if w != window])
    check(found is not None, name + ": a click on Export opens the export window")
    if found:
        export = found[0]
        opened = settled_inside(placements, export, name + ": the export window as it opens")
        # The list opens in the same window, over the rows below its button.
        x, y, _, _ = geometry(export)
        row = [x + ui(CUSTOM_RATE_ROW[0] - 40), y + ui(CUSTOM_RATE_ROW[1] - 10), ui(80), ui(20)]
        shown = [pixels(row)]
        click(export, (ui(RATE_MODE_BUTTON[0]), ui(RATE_MODE_BUTTON[1])))
        check(wait_for(lambda: shown.append(pixels(row)) or shown[-1] != shown[0], 30),
              name + ": a click on the rate mode opens its list")
        since = len(placements.of(export))
        click(export, (ui(CUSTOM_RATE_ROW[0]), ui(CUSTOM_RATE_ROW[1])))
        grown = settled_inside(placements, export, name + ": the export window grown for the custom bit rate", since)
        check(None not in (opened, grown) and grown[3] > opened[3],
              "%s: the export window grows for the custom bit rate (%s, then %s)" % (name, opened, grown))
        # Scrolled to its end (when it is taller than the screen allows), it shows its Export button.
        x, y, width, height = geometry(export)
        subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "--repeat", "20",
                        "--delay", "20", "5"], check=True)
        check(wait_for(lambda: export_buttons_show(export), 30), name + ": its Export button shows")
        check(wait_for(lambda: focused_window() == export, 30), name + ": the export window has the keyboard")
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
EXPORT_RUN = b"((?:%s){%d,%d})" % (ACCENT_PIXEL, ui(105), ui(112))
CANCEL_RUN = b"(?:%s){%d,%d}" % (CONTROL_PIXEL, ui(86), ui(92))
BETWEEN = b"%s{%d,%d}" % (OTHER_PIXEL, ui(4), ui(12))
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
            return any(not SOME_ACCENT.match(row(below)[left:right]) for below in range(py + 1, min(height, py + 1 + ui(8))))
    return False


def main():
    def body(root, clip):
        first_window_fits(root, clip)
        starts, drags = int(OPTIONS.get("consent", "0")), int(OPTIONS.get("drags", "0"))
        if starts or drags:
            consent = consent_buttons(root, ENVIRONMENT)
            windows_let_go()
            check(consent is not None, "the consent page's buttons are found")
            if consent:
                consent_then_editor(root, consent, starts)
                early_drags(root, consent, drags)
        for language in filter(None, OPTIONS.get("export", "").split(",")):
            export_window_fits(root, clip, language)
    return run_with_window_manager("kd-xfit-", body)


if __name__ == "__main__":
    sys.exit(main())
