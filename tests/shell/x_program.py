"""What the tests that start the real program on an X display share: private folders and the start
of the program in them, the consent page's buttons, finding its window, clicks made by the X server
(xdotool), and the list of failed checks. Set PROGRAM before starting one."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import time

PROGRAM = None
failures = []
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


def consent_buttons(root):
    """Client centres of the agree and decline buttons, from the consent page's own dump."""
    home = Home(root, "buttons")
    dump = os.path.join(home.path, "consent.txt")
    program = home.start([], {"KD_CUT_EULADUMP": "1", "KD_CUT_DUMP": dump})
    shown = wait_for(lambda: os.path.exists(dump) and "eula2 " in open(dump).read(), 120)
    stop(program)
    if not shown:
        return None
    line = [l for l in open(dump).read().splitlines() if l.startswith("eula2 ")][0]
    v = {k: int(n) for k, n in re.findall(r"(\w+)=(-?\d+)", line)}
    y = (v["okT"] + v["okB"]) // 2
    return ((v["okL"] + v["okR"]) // 2, y), ((v["noL"] + v["noR"]) // 2, y)


def main_window(pid, name="Kordane Cut"):
    """The program's visible window whose title holds `name`, once it shows (up to 2 minutes)."""
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                                name], capture_output=True, text=True, timeout=120).stdout.split()
    except subprocess.TimeoutExpired:
        return None
    return found[0] if found else None


def windows_of(pid, name=None):
    """The program's visible windows, those whose title holds `name` when it is given."""
    named = ["--name", name] if name else []
    return subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid)] + named,
                          capture_output=True, text=True).stdout.split()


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


def agree(home):
    os.makedirs(os.path.join(home.path, "config", "Kordane"), exist_ok=True)
    with open(os.path.join(home.path, "config", "Kordane", "registry.reg"), "w", encoding="utf-8") as f:
        f.write('[HKCU\\Software\\Kordane Cut]\n"eulaVer"=dword:00000001\n')


def windows_let_go():
    """Waits until the window manager manages no window: the next program's first window gets the
    number of the last one's, and must not be taken for it."""
    check(wait_for(lambda: subprocess.run(["wmctrl", "-l"], capture_output=True, text=True).stdout.strip() == "", 60),
          "the window manager lets the ended program's window go")


def title_of(window):
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout.strip()


def focus(window):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True, timeout=60)
    return wait_for(lambda: subprocess.run(["xdotool", "getwindowfocus"], capture_output=True,
                                           text=True).stdout.strip() == window, 30)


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


def run_with_window_manager(prefix, drive):
    """Starts openbox in a fresh root folder, makes a 2-second clip there, calls drive(root, clip)
    while the window manager runs, cleans up, and returns the exit code of the checks."""
    root = tempfile.mkdtemp(prefix=prefix)
    manager = None
    try:
        manager = start_window_manager(root)
        check(manager is not None, "the window manager runs")
        clip = os.path.join(root, "clip.mp4")
        subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", clip],
                       check=True)
        if manager:
            drive(root, clip)
    finally:
        if manager:
            stop(manager)
        shutil.rmtree(root, ignore_errors=True)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0
