"""What the tests that start the real program on an X display share: private folders and the start
of the program in them, the consent page's buttons, finding its window, clicks made by the X server
(xdotool), and the list of failed checks. Set PROGRAM before starting one."""
import collections
import glob
import math
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

PROGRAM = None
failures = []
MENU_BUTTON = (165, 22)  # the editor's ≡ in its top bar, at 96 DPI
# xdotool's search matches a window that meets any one of its conditions unless told --all.


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def wait_for(test, seconds):
    until = time.time() + seconds
    while time.time() < until:
        if test():
            return True
        time.sleep(0.2)
    return test()


def appearing(find, seconds=60):
    """What `find` answers once it answers something, within the time; else None."""
    found = []
    wait_for(lambda: found.append(find()) or found[-1], seconds)
    return found[-1] if found and found[-1] else None


class Home:
    def __init__(self, root, name):
        self.path = os.path.join(root, name)
        for sub in ("config", "data", "run", "bin"):
            os.makedirs(os.path.join(self.path, sub))
        os.chmod(os.path.join(self.path, "run"), 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if k in ("PATH", "DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")}
        self.env.update(HOME=self.path, XDG_CONFIG_HOME=os.path.join(self.path, "config"),
                        XDG_DATA_HOME=os.path.join(self.path, "data"), XDG_RUNTIME_DIR=os.path.join(self.path, "run"),
                        LANG="C.UTF-8", KD_LANG="en")

    def start(self, args, extra=None):
        env = dict(self.env, **(extra or {}))
        return subprocess.Popen([PROGRAM] + args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def projects_folder(self):
        return os.path.join(self.path, "projects")

    def projects(self):
        return glob.glob(os.path.join(self.projects_folder(), "*.kdcut"))

    def agreement(self):
        try:
            with open(os.path.join(self.path, "config", "Kordane", "registry.reg"), encoding="utf-8") as f:
                return '"eulaVer"=dword:00000001' in f.read()
        except OSError:
            return False


def agree(home, strings=None):
    """Stores the agreement, and the given string settings, as the consent page and the program do."""
    folder = os.path.join(home.path, "config", "Kordane")
    os.makedirs(folder, exist_ok=True)
    lines = ['[HKCU\\Software\\Kordane Cut]', '"eulaVer"=dword:00000001']
    for name, value in (strings or {}).items():
        lines.append('"%s"="%s"' % (name, value.replace("\\", "\\\\").replace('"', '\\"')))
    with open(os.path.join(folder, "registry.reg"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")

def film_project(home, clip):
    """A project of two clips of `clip`, kept where a user keeps files, not in the projects folder."""
    folder = os.path.join(home.path, "Videos")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "film.kdcut")
    with open(path, "w", encoding="utf-8") as f:
        f.write("KDCUT\tv2\nasset\t0\t%s\nclip\t0\t0\t20000000\t1000\nclip\t0\t0\t20000000\t1000\n" % clip)
    return path


def start(home, args, extra=None):
    """The program with its standard error in the home's said.txt."""
    # A terminal's defaults: the test's own runner may have left a signal ignored.
    def defaults():
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            signal.signal(sig, signal.SIG_DFL)
    with open(os.path.join(home.path, "said.txt"), "a") as err:
        return subprocess.Popen([PROGRAM] + args, env=dict(home.env, **(extra or {})), stdout=subprocess.DEVNULL,
                                stderr=err, preexec_fn=defaults)


def said(home):
    with open(os.path.join(home.path, "said.txt"), encoding="utf-8", errors="replace") as f:
        return f.read().strip()[-1500:]


# The consent page as its own dump gives it: the client centres of the agree and decline buttons and
# the client size the page is laid out for (the window's shape on the consent page).
ConsentPage = collections.namedtuple("ConsentPage", "agree decline client")


def consent_buttons(root, extra=None):
    """The consent page (ConsentPage) for a start with the `extra` environment, from its own dump."""
    home = Home(root, "buttons")
    dump = os.path.join(home.path, "consent.txt")
    program = home.start([], dict(extra or {}, KD_CUT_EULADUMP="1", KD_CUT_DUMP=dump))
    shown = wait_for(lambda: os.path.exists(dump) and "eula2 " in open(dump).read(), 120)
    stop(program)
    if not shown:
        return None
    values = {}
    for line in open(dump).read().splitlines():
        if line.startswith(("eula ", "eula2 ")):
            values.update({k: int(n) for k, n in re.findall(r"(\w+)=(-?\d+)", line)})
    y = (values["okT"] + values["okB"]) // 2
    return ConsentPage(((values["okL"] + values["okR"]) // 2, y), ((values["noL"] + values["noR"]) // 2, y),
                       (values["cliW"], values["cliH"]))


def client_size(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    found = [re.search(name + r":\s+(\d+)", info) for name in ("Width", "Height")]
    return tuple(int(f.group(1)) for f in found) if all(found) else None


def consent_page_shown(window, consent, scale=1.0):
    """Waits until the window has the consent page's shape, so that a click meets the page's buttons
    where its dump puts them (the first window is made at another size and shaped at its first
    paint). At the toolkit's `scale` the page's size is counted in device pixels; at a fractional
    one the toolkit asks the window manager for sizes in steps of the scale, rounded, and the window
    may be a pixel smaller."""
    def near(size):
        return size is not None and all(0 <= int(page * scale + 0.5) - got <= math.ceil(scale) - 1
                                        for got, page in zip(size, consent.client))
    return wait_for(lambda: near(client_size(window)), 60)


def main_window(pid, name="Kordane Cut"):
    """The program's visible window whose title holds `name`, once it shows (up to 2 minutes)."""
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                                name], capture_output=True, text=True, timeout=120).stdout.split()
    except subprocess.TimeoutExpired:
        return None
    return found[0] if found else None


def editor_window(program, name):
    """The program's window once it names the project file `name` and shows the editor's page (a
    click before that paint meets nothing: the page's controls are found by what it painted); None
    when it does not."""
    window = main_window(program.pid, name)
    return window if window is not None and wait_for(lambda: editor_shown(window), 60) else None


def windows_of(pid, name=None):
    """The program's visible windows, those whose title holds `name` when it is given."""
    named = ["--name", name] if name else []
    return subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid)] + named,
                          capture_output=True, text=True).stdout.split()


def title_of(window):
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout.strip()


def focused_window():
    return subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()


def focus(window):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True, timeout=60)
    return wait_for(lambda: focused_window() == window, 30)


def window_pixels(window):
    """(width, height, rows of (r, g, b)) of the window's client as the X server holds it."""
    shot = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True).stdout
    geometry = subprocess.run(["convert", "xwd:-", "-format", "%w %h", "info:"], input=shot, capture_output=True,
                              text=False).stdout.split()
    data = subprocess.run(["convert", "xwd:-", "-depth", "8", "rgb:-"], input=shot, capture_output=True).stdout
    if len(geometry) != 2:
        return None
    width, height = int(geometry[0]), int(geometry[1])
    return (width, height, data) if len(data) >= 3 * width * height else None


def accent(pixels, x, y):
    width, _, data = pixels
    r, g, b = data[3 * (y * width + x):3 * (y * width + x) + 3]
    return r < 140 and g > 140 and b > 180 and b - r > 80


def editor_shown(window):
    """The editor's page is painted: its Export button, at the top bar's right end (96 DPI)."""
    pixels = window_pixels(window)
    if pixels is None:
        return False
    width, _, _ = pixels
    return sum(1 for x in range(width - 140, width - 10) for y in range(8, 34) if accent(pixels, x, y)) >= 200


def area_pixels(window, point, half=12):
    """The window's pixels in the square of `half` around a client point, as the X server holds them."""
    pixels = window_pixels(window)
    if pixels is None:
        return None
    width, height, data = pixels
    x0, x1 = max(0, point[0] - half), min(width, point[0] + half)
    return b"".join(data[3 * (y * width + x0):3 * (y * width + x1)]
                    for y in range(max(0, point[1] - half), min(height, point[1] + half)))


def click_until_shown(window, point, watched, what):
    """Clicks a client point and waits until the window shows something else around `watched`: the
    page the click opens is painted, so that the next click there meets what it is aimed at (a click
    is found by what the last paint laid out)."""
    before = area_pixels(window, watched)
    click(window, point)
    check(before is not None and wait_for(lambda: area_pixels(window, watched) not in (None, before), 60), what)


def windows_let_go():
    """Waits until the window manager manages no window: the next program's first window gets the
    number of the last one's, and must not be taken for it."""
    check(wait_for(lambda: subprocess.run(["wmctrl", "-l"], capture_output=True, text=True).stdout.strip() == "", 60),
          "the window manager lets the ended program's window go")


def start_window_manager(root):
    """openbox on the display, once it answers; a start that ends at once is tried again."""
    env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "wm-config"))
    said = os.path.join(root, "openbox.txt")
    for _ in range(3):
        with open(said, "w") as err:
            manager = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=err)
        if wait_for(lambda: manager.poll() is not None or
                    subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0, 60) and manager.poll() is None:
            return manager
        print("openbox (exit %s) said: %s" % (manager.poll(), open(said).read().strip()[:400]), flush=True)
        stop(manager)
    return None


def window_width(window):
    shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout
    return int(re.search(r"WIDTH=(\d+)", shape).group(1))


def click(window, point):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(point[0]), str(point[1]), "click", "1"], check=True)


def ends(process, seconds):
    try:
        process.wait(seconds)
        return True
    except subprocess.TimeoutExpired:
        return False


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait()


def editor_with_handed_project(home, film, name):
    """The editor started without a file and then handed `film` by a second start, as opening a
    project file does, so that the user's clicks reach it from the main loop, after the start-up
    steps; returns the program and its window once the window names the project and has the
    keyboard (the window None when it does not)."""
    program = start(home, [])
    window = main_window(program.pid)
    second = start(home, [film])
    ready = (window is not None and ends(second, 60) and wait_for(lambda: "film.kdcut" in title_of(window), 60)
             and wait_for(lambda: editor_shown(window), 60) and focus(window))
    check(ready, name + ": the handed project shows in the focused window")
    return program, window if ready else None


def choose_from_main_menu(program, window, position, name):
    """Opens the editor's ≡ menu with a click and chooses its `position`th enabled command with the
    arrow keys and Enter."""
    click(window, MENU_BUTTON)
    check(wait_for(lambda: len(windows_of(program.pid)) >= 2, 60), name + ": the menu opens")
    subprocess.run(["xdotool", "key"] + ["Down"] * position + ["Return"], check=True)


def run_with_window_manager(prefix, body, sound=False):
    """Calls body(root, clip) with openbox on the display, in a fresh folder `root` holding a clip of two
    seconds (with a tone when `sound`); prints the outcome and returns the test's exit code."""
    root = tempfile.mkdtemp(prefix=prefix)
    manager = None
    try:
        manager = start_window_manager(root)
        check(manager is not None, "the window manager runs")
        clip = os.path.join(root, "clip.mp4")
        tone_in = ["-f", "lavfi", "-i", "sine=frequency=440:duration=2"] if sound else []
        tone_out = ["-c:a", "aac", "-shortest"] if sound else []
        subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=25:duration=2"] + tone_in +
                       ["-c:v", "libx264", "-pix_fmt", "yuv420p"] + tone_out + [clip], check=True)
        if manager:
            body(root, clip)
    finally:
        if manager:
            stop(manager)
        shutil.rmtree(root, ignore_errors=True)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0
