#!/usr/bin/env python3
"""One selection in the real program on an X display (run under xvfb-run) with a window manager
(openbox), the clicks and keys made by the X server (xdotool), in ordinary use (no automation
switch). Delete removes the last thing chosen, whatever was chosen before it:

- on a project of two clips, a text added (Text tab, Plain text, typed, Enter), then a heart added
  from the Icons tab: Delete removes the heart and keeps the text;
- on a project holding a text and a heart over its first 3 s, the text's bar taken on the timeline
  (pressed and moved a second to the right), then the heart's bar taken (pressed and moved half a
  second): Delete removes the heart and keeps the text;
- on a project whose overlay track holds a star over 0-2.5 s and a heart over 1.5-4 s, the bar
  reading "star | heart" clicked at 2 s, where the heart is drawn over the star: Delete removes the
  heart and keeps the star.

Each step waits for the state it acts on: the editor's page painted before the first click, a tab's
page shown before a click on it, the new text in the file (it has the keys) before the typing,
and the autosave showing each step in the project file, so a click that missed its target fails
there. The layout is the editor's at 96 dpi in its first window on a 1600 x 1000 screen; the
points are in the window's client area.

usage: x_one_selection_test.py PROGRAM"""
import os
import subprocess
import sys

import x_program
from x_program import (Home, agree, check, click, click_until_shown, editor_window, ends, film_project, focus,
                       run_with_window_manager, said, start, stop, wait_for, windows_let_go)

x_program.PROGRAM = os.path.abspath(sys.argv[1])

TEXT_TAB = (155, 70)
ICONS_TAB = (214, 70)
PLAIN_TEXT = (169, 172)
HEART = (249, 203)
# The timeline once the overlay track shows: time 0 at x 152, 89.4 pixels a second for the
# project's 4 s; the text row and the first overlay row.
TEXT_ROW = 663
OVERLAY_ROW = 701


def x_at(seconds):
    return int(152 + 89.4 * seconds)


class Screen:
    """Clicks and drags at points of the window's client area."""
    def __init__(self, window):
        self.window = window

    def click(self, point):
        click(self.window, point)

    def open_tab(self, tab, watched, what):
        """Clicks a tab of the side panel and waits for its page to show around `watched`."""
        click_until_shown(self.window, tab, watched, what)

    def drag(self, start, end):
        where = lambda point: ["mousemove", "--window", self.window, str(point[0]), str(point[1])]
        subprocess.run(["xdotool"] + where(start) + ["mousedown", "1"], check=True)
        for step in range(1, 6):
            subprocess.run(["xdotool"] + where((start[0] + (end[0] - start[0]) * step // 5, start[1])), check=True)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)


def lines(path, kind):
    """The project file's lines of a kind ("text" a caption, "ostk" a sticker), split at tabs."""
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\r\n").split("\t") for line in f if line.startswith(kind + "\t")]


def text_starts(path):
    return [int(fields[5]) for fields in lines(path, "text")]


def text_words(path):
    return [fields[9] if len(fields) > 9 else "" for fields in lines(path, "text")]


def sticker_starts(path):
    return [int(fields[2]) for fields in lines(path, "ostk")]


def sticker_shapes(path):
    """The shape of each sticker: 0 a star, 1 a heart."""
    return [int(fields[4]) for fields in lines(path, "ostk")]


def sticker_line(start_ms, length_ms, shape, x, uid):
    """A sticker of overlay track 0 as the program saves it: shape 0 a star, 1 a heart; x in
    thousandths of the picture's width."""
    return "ostk\t0\t%d\t%d\t%d\t0\t%d\t500\t220\t0\t1000\t0\t0\t%d\t%d\t-\t-1\t1000\t-1\t-1\n" % (
        start_ms, length_ms, shape, x, uid, uid)


def film_with_track(home, clip, more):
    """Two 2 s clips, one overlay track and the lines given, as the program saves them."""
    path = film_project(home, clip)
    with open(path, "a", encoding="utf-8") as f:
        f.write("track\t0\tOverlay 1\t0\t1\t0\n" + "".join(more))
    return path


def caption_and_heart_project(home, clip):
    """A text and a heart over the first 3 s."""
    return film_with_track(home, clip,
                           [sticker_line(0, 3000, 1, 500, 1), "text\t500\t820\t54\t0\t0\t3000\t0\t0\tHi\n"])


def star_and_heart_project(home, clip):
    """A star over 0-2.5 s, then a heart over 1.5-4 s drawn over the star's end, apart on the
    picture."""
    return film_with_track(home, clip, [sticker_line(0, 2500, 0, 300, 1), sticker_line(1500, 2500, 1, 700, 2)])


def text_alone(film):
    return len(lines(film, "text")) == 1 and not lines(film, "ostk")


def star_alone(film):
    return sticker_shapes(film) == [0]


def on_editor(root, name, make_project, steps, kept=(text_alone, "the text alone")):
    """Starts the editor on a project made in a fresh home, runs steps(screen, film), then closes it
    with Alt+F4: it ends with 0 and the saved project holds what `kept` names."""
    home = Home(root, name)
    agree(home)
    film = make_project(home)
    program = start(home, [film])
    try:
        window = editor_window(program, "film.kdcut")
        check(window is not None and focus(window),
              name + ": the window names the project, shows the editor and has the keyboard")
        if window is None:
            return
        steps(Screen(window), film)
        subprocess.run(["xdotool", "key", "alt+F4"], check=True)
        check(ends(program, 60) and program.returncode == 0,
              "%s: the program ends with 0, not %s; it said: %s" % (name, program.returncode, said(home)))
        check(kept[0](film), "%s: the saved project holds %s" % (name, kept[1]))
    finally:
        stop(program)
        windows_let_go()


def sticker_after_text(screen, film):
    screen.open_tab(TEXT_TAB, PLAIN_TEXT, "the Text tab opens")
    screen.click(PLAIN_TEXT)
    # The new text is in the file once the autosave has come after it; it has the keys since the
    # click, its caret after its first words.
    check(wait_for(lambda: len(text_words(film)) == 1, 60), "a text is added")
    first = text_words(film)[:1]
    subprocess.run(["xdotool", "type", "--delay", "80", "Hi"], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    check(wait_for(lambda: text_words(film) == [w + "Hi" for w in first], 60),
          "the new text takes the keys typed: %s" % text_words(film))
    screen.open_tab(ICONS_TAB, HEART, "the Icons tab opens")
    screen.click(HEART)
    check(wait_for(lambda: len(lines(film, "ostk")) == 1, 60), "a heart is added")
    subprocess.run(["xdotool", "key", "Delete"], check=True)
    check(wait_for(lambda: not lines(film, "ostk"), 60), "Delete after the new heart removes the heart")
    check(len(lines(film, "text")) == 1, "Delete after the new heart keeps the text")


def caption_then_bar(screen, film):
    screen.drag((x_at(1.5), TEXT_ROW), (x_at(2.5), TEXT_ROW))
    check(wait_for(lambda: text_starts(film) and text_starts(film)[0] > 500, 60), "the text's bar is taken and moved")
    screen.drag((x_at(1.5), OVERLAY_ROW), (x_at(2.0), OVERLAY_ROW))
    check(wait_for(lambda: sticker_starts(film) and sticker_starts(film)[0] > 200, 60),
          "the heart's bar is taken and moved")
    subprocess.run(["xdotool", "key", "Delete"], check=True)
    check(wait_for(lambda: not lines(film, "ostk"), 60), "Delete after the heart's bar removes the heart")
    check(len(lines(film, "text")) == 1, "Delete after the heart's bar keeps the text")


def heart_drawn_over_star(screen, film):
    screen.click((x_at(2.0), OVERLAY_ROW))
    subprocess.run(["xdotool", "key", "Delete"], check=True)
    check(wait_for(lambda: len(lines(film, "ostk")) == 1, 60), "Delete after a click on the bars removes a sticker")
    check(star_alone(film), "Delete after a click where the heart is drawn removes the heart, not the star under it")


def body(root, clip):
    on_editor(root, "sticker-after-text", lambda home: film_project(home, clip), sticker_after_text)
    on_editor(root, "caption-then-bar", lambda home: caption_and_heart_project(home, clip), caption_then_bar)
    on_editor(root, "heart-over-star", lambda home: star_and_heart_project(home, clip), heart_drawn_over_star,
              (star_alone, "the star alone"))


if __name__ == "__main__":
    sys.exit(run_with_window_manager("kd-xsel-", body))
