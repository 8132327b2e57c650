#!/usr/bin/env python3
"""The translation self-test run of the real program, as the outside checker starts it:

    kordane-cut --lang CODE --selftest-i18n=DIR/inv.jsonl MEDIA   (KD_I18N_SHOTS=DIR/shots)

For each language: the run exits 0; every inventory line is JSON, the meta line says guard 3 and
the three closing check lines say 1; the tour writes its screenshots; the run starts no program and
opens no network connection (strace); and nothing under the private home changes (before/after
snapshot). The layout checks find nothing: every "draw" and "dlgctl" fit code is 0, every
"hitoverlap" count (controls over controls) and every "textoverlap" count (texts over texts, on
each page the tour paints and in the export settings window) 0; and, in separate runs with KD_CUT_DUMP (which a translation run removes, and
without which no fill is tested against the texts), no fill is painted over a text on the consent
page, the home page and the editor. With --report it prints what the checks found instead of
failing on it.

usage: i18n_run_test.py PROGRAM [--report] CODE..."""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SCREEN = '{"screens":[{"name":"s0","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]}'


def make_media(folder):
    os.makedirs(folder, exist_ok=True)
    ff = ["ffmpeg", "-y", "-loglevel", "error"]
    subprocess.run(ff + ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                         "-shortest", os.path.join(folder, "clip.mp4")], check=True)
    subprocess.run(ff + ["-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1",
                         os.path.join(folder, "pic.png")], check=True)
    subprocess.run(ff + ["-f", "lavfi", "-i", "sine=frequency=660:duration=1", os.path.join(folder, "tone.wav")],
                   check=True)


def snapshot(root):
    state = {}
    for folder, dirs, files in os.walk(root):
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            st = os.lstat(path)
            digest = ""
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            state[os.path.relpath(path, root)] = (st.st_size, st.st_mtime_ns, digest)
    return state


def make_home(home, accepted):
    for sub in ("config", "data", "Videos", "Documents", "tmp", "run"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    os.chmod(os.path.join(home, "run"), 0o700)
    os.makedirs(os.path.join(home, "config", "Kordane"), exist_ok=True)
    if accepted:
        with open(os.path.join(home, "config", "Kordane", "registry.reg"), "w") as f:
            f.write('[HKCU\\Software\\Kordane Cut]\n"eulaVer"=dword:00000001\n')


def program_env(home, work):
    screen = os.path.join(work, "screen.json")
    with open(screen, "w") as f:
        f.write(SCREEN)
    env = {k: v for k, v in os.environ.items() if not k.upper().startswith("KD_")}
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_RUNTIME_DIR": os.path.join(home, "run"),
                "TMPDIR": os.path.join(home, "tmp"), "QT_QPA_PLATFORM": "offscreen:configfile=" + screen,
                "QT_ENABLE_HIGHDPI_SCALING": "0"})
    return env


def run_language(program, code, work, media):
    home = os.path.join(work, "home-" + code)
    # The user's own state: a setting, a project and a video.
    make_home(home, True)
    os.makedirs(os.path.join(home, "data", "Kordane Cut", "projects"), exist_ok=True)
    with open(os.path.join(home, "data", "Kordane Cut", "projects", "mine.kdcut"), "w") as f:
        f.write("KDCUT\tv2\n")
    shutil.copy(os.path.join(media, "clip.mp4"), os.path.join(home, "Videos", "holiday.mp4"))
    before = snapshot(home)

    out = os.path.join(work, "out-" + code)
    shots = os.path.join(out, "shots")
    os.makedirs(shots, exist_ok=True)
    env = program_env(home, work)
    env.update({"KD_I18N_SHOTS": shots,
                # An outer automation run's switches never reach the translation run.
                "KD_CUT_DUMP": os.path.join(home, "dump.txt"), "KD_CUT_AUTOYES": "1"})
    inventory = os.path.join(out, "inv.jsonl")
    trace = os.path.join(out, "strace.txt")
    command = ["strace", "-f", "-qq", "-e", "trace=execve,connect", "-o", trace,
               program, "--lang", code, "--selftest-i18n=" + inventory, media]
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    problems = []
    if result.returncode != 0:
        problems.append("exit %d: %s" % (result.returncode, result.stdout.decode(errors="replace")[-2000:]))
        return problems, []
    entries = []
    with open(inventory, "rb") as f:
        raw = f.read()
    if not raw.endswith(b"\n"):
        problems.append("inventory does not end with a line feed")
    for n, line in enumerate(raw.split(b"\n")[:-1]):
        try:
            entries.append(json.loads(line.decode("utf-8")))
        except ValueError as e:
            problems.append("line %d is not JSON: %s" % (n + 1, e))
    meta = entries[0] if entries else {}
    if meta.get("k") != "meta" or meta.get("lang") != code or meta.get("guard") != 3:
        problems.append("meta line: %r" % meta)
    checks = [e["t"] for e in entries if e.get("k") == "check"]
    if checks != ["store-redirected:1", "userstate-untouched:1", "class-separate:1"]:
        problems.append("checks: %r" % checks)
    if not any(e.get("k") == "textoverlap" for e in entries):
        problems.append("no page was checked for texts over texts")
    guards = [e for e in entries if e.get("k") == "child" and "KordaneGuardProbe" in e["t"]]
    if not guards:
        problems.append("no guard record")
    for name in ("eula", "home", "editor", "tab0", "insp0", "menu", "export", "dlg01"):
        if not os.path.isfile(os.path.join(shots, name + ".bmp")):
            problems.append("no screenshot " + name)
    after = snapshot(home)
    changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
    if changed:
        problems.append("the user's files changed: %r" % changed[:10])
    if not os.path.exists(trace):
        problems.append("strace wrote no trace")
    else:
        with open(trace) as f:
            lines = f.read().splitlines()
        execs = [l for l in lines if "execve(" in l and "= 0" in l]
        if len(execs) != 1:
            problems.append("programs started: %r" % execs)
        nets = [l for l in lines if "connect(" in l and re.search(r"AF_INET6?\b", l)]
        if nets:
            problems.append("network connections: %r" % nets[:3])
    return problems, entries


def layout_findings(entries):
    draw = [e for e in entries if e.get("k") == "draw" and e.get("c", 0) != 0]
    dlg = [e for e in entries if e.get("k") == "dlgctl" and e.get("c", 0) != 0]
    hits = [e for e in entries if e.get("k") in ("hitoverlap", "textoverlap") and e.get("t") != "0"]
    return draw, dlg, hits


# The pages of a cover run: (name, switches, consent given, the dump line that holds the count).
# Media names in the switches are taken from the media folder.
COVER_PAGES = [
    ("consent", {"KD_CUT_EULADUMP": "1"}, False, r"^eulaclip .*\bcover=(\d+)"),
    ("home", {"KD_CUT_HOMEDUMP": "1"}, True, r"^home .*\bcover=(\d+)"),
    ("clip", {"KD_CUT_OPEN": "clip.mp4", "KD_CUT_IMPORT2": "tone.wav", "KD_CUT_SELCLIP": "0", "KD_CUT_INSPTAB": "0",
              "KD_CUT_TAB": "1"}, True, r"^cover n=(\d+)"),
    ("objects", {"KD_CUT_OPEN": "clip.mp4", "KD_CUT_TEXT": "Hello", "KD_CUT_STICKER": "0", "KD_CUT_TAB": "4"}, True,
     r"^cover n=(\d+)"),
]


def cover_run(program, code, work, media, page):
    """Runs one page with KD_CUT_DUMP; returns (cover count or None when the dump lacks it, coveritem lines)."""
    name, switches, accepted, pattern = page
    home = os.path.join(work, "cover-%s-%s" % (code, name))
    make_home(home, accepted)
    dump = os.path.join(home, "dump.txt")
    env = program_env(home, work)
    env.update({"KD_CUT_DUMP": dump, "KD_CUT_QUIT": "1", "KD_CUT_DUMPDELAY": "2"})
    for key, value in switches.items():
        env[key] = os.path.join(media, value) if os.path.exists(os.path.join(media, value)) else value

    def count():
        if not os.path.exists(dump):
            return None
        with open(dump, encoding="utf-8", errors="replace") as f:
            text = f.read()
        m = re.search(pattern, text, re.M)
        return (int(m.group(1)), [l for l in text.splitlines() if l.startswith("coveritem ")]) if m else None

    # The consent and home dumps leave the program running: it is ended once the line is there.
    process = subprocess.Popen([program, "--lang", code], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    until = time.monotonic() + 240
    while process.poll() is None and time.monotonic() < until and count() is None:
        time.sleep(0.2)
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    found = count()
    shutil.rmtree(home, ignore_errors=True)
    return found if found else (None, [])


def main():
    args = sys.argv[1:]
    program = args.pop(0)
    report = "--report" in args
    codes = [a for a in args if a != "--report"]
    # Without strace the runs could start programs and open connections unseen: that fails the
    # test, it is not a check left out (scripts/install-deps.sh installs strace).
    if not shutil.which("strace"):
        print("FAIL strace is missing: the programs the runs start and the connections they open cannot be checked")
        return 1
    work = tempfile.mkdtemp(prefix="kd-i18n-run-")
    failed = False
    try:
        media = os.path.join(work, "media")
        make_media(media)
        for code in codes:
            problems, entries = run_language(program, code, work, media)
            draw, dlg, hits = layout_findings(entries)
            print("lang %s entries=%d draw-unfit=%d dlgctl-unfit=%d overlaps=%d" %
                  (code, len(entries), len(draw), len(dlg), len(hits)))
            if report:
                for e in (draw + dlg + hits)[:8]:
                    print("  %s c=%s %s | %s" % (e["k"], e.get("c"), e["t"][:60].replace("\n", " "), e["x"][:100]))
            for page in COVER_PAGES:
                covered, items = cover_run(program, code, work, media, page)
                print("  cover %s %s" % (page[0], covered))
                if report:
                    for item in items[:8]:
                        print("    " + item)
                if covered is None:
                    problems.append("the %s dump has no cover count" % page[0])
                elif covered and not report:
                    problems.append("%d fills over texts on the %s page: %s" % (covered, page[0], "; ".join(items[:3])))
            if not report and (draw or dlg or hits):
                problems.append("layout checks found %d unfit texts, %d unfit controls, %d overlaps: %s" %
                                (len(draw), len(dlg), len(hits),
                                 "; ".join("%s %s | %s" % (e["k"], e["t"][:40], e["x"][:60]) for e in (draw + dlg + hits)[:5])))
            for p in problems:
                print("  FAIL " + p)
            failed = failed or bool(problems)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
