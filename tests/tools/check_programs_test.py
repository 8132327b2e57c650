"""The program check on a small source tree of its own: every way our sources start a program is
seen, the program is reported until scripts/programs.sh lists it, and what is no program start (a
list handed to a function that runs our own program, a program named by a variable, build output
git ignores) is not reported.

usage: check_programs_test.py (the check is tools/check-programs.py beside this tree's tests/)"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-programs.py")

# (file, text, the programs it starts). The names are made up, so that only the check's reading
# can find them.
STARTS = [
    ("tests/updater/signer_test.cpp",
     'return runTool({"kdx-runtool", "verify", "-in", file.string()}) == 0;\n', {"kdx-runtool"}),
    ("tests/updater/typed_list_test.cpp",
     'EXPECT_EQ(runTool(std::vector<std::string>{"kdx-runtool-vector", "-noout"}), 0);\n', {"kdx-runtool-vector"}),
    # The program's own folders start programs too.
    ("platform/spawn.cpp", 'posix_spawnp(&pid, "kdx-product-folder", nullptr, nullptr, argv, environ);\n',
     {"kdx-product-folder"}),
    ("launcher/relaunch.cpp",
     '::execvp("kdx-execvp", argv.data());\n::execvp(argv[0], argv.data());  // named by a variable\n', {"kdx-execvp"}),
    ("tests/media/probe_test.cpp",
     'const std::string keys = fixtures::capture({"kdx-capture", "-v", "error", out.string()});\n', {"kdx-capture"}),
    ("tests/remux/program_test.cpp",
     'std::string trace = stderrOf(\n    {"kdx-stderrof", "-hide_banner", "-i", file});\n'
     'const std::string out = remux({"trim", "--in", file});  // our own program\'s arguments\n', {"kdx-stderrof"}),
    # A command list kept in a variable and run later; a list of our own program's arguments given
    # earlier to a name that a later helper takes as its parameter is not that helper's command.
    ("tests/remux/kept_test.cpp",
     'const std::vector<std::string> args = {"trim", "--in", file};\n'
     'auto make = [&](const std::vector<std::string>& more) {\n'
     '  std::vector<std::string> cmd = {"kdx-kept-list", "-v", "error"};\n'
     '  cmd.insert(cmd.end(), more.begin(), more.end());\n'
     '  RunResult r = run(cmd);\n'
     '};\n'
     'auto inspect = [&](const std::vector<std::string>& args) { return run(args, {"KD_LANG=en"}); };\n'
     'std::vector<std::string> probe{"kdx-kept-braced", file};\n'
     'const std::string keys = fixtures::capture(probe);\n', {"kdx-kept-list", "kdx-kept-braced"}),
    ("tests/launcher/digest_test.cpp",
     'FILE* p = ::popen(("kdx-popen \'" + path.string() + "\'").c_str(), "r");\n'
     'const std::string command = "kdx-popen-line -i \'" + a.string() + "\' | kdx-popen-pipe";\n'
     'FILE* q = ::popen(command.c_str(), "r");\n', {"kdx-popen", "kdx-popen-line", "kdx-popen-pipe"}),
    ("tests/render/kernels_test.cpp",
     'ASSERT_EQ(std::system("kdx-system -v error -i \\"nullsrc=s=8x8\\" out.png"), 0);\n'
     'const std::string key = "kdx-system-variable -v error -i " + in + " -vf colorkey=0x00FF00:";\n'
     'ASSERT_EQ(std::system((key + "0.3:0.2 -f rawvideo " + soft).c_str()), 0);\n', {"kdx-system", "kdx-system-variable"}),
    ("tests/tools/shell_test.py",
     'os.system("kdx-os-system --flag > /dev/null")\n'
     'subprocess.run("kdx-shell-true -q | kdx-shell-pipe", shell=True, check=True)\n'
     'line = f"kdx-shell-variable {folder}"\n'
     'subprocess.run(line, shell=True)\n'
     'server = subprocess.Popen(args=["kdx-popen-args", script], stdout=subprocess.PIPE)\n'
     'command = ["kdx-kept-python", trace, program]\n'
     'result = subprocess.run(command, env=env, timeout=300)\n',
     {"kdx-os-system", "kdx-shell-true", "kdx-shell-pipe", "kdx-shell-variable", "kdx-popen-args", "kdx-kept-python"}),
    ("tests/shell/wrapped_test.sh",
     'env HOME="$root/home" -u LANG KDX_A=1 kdx-env --x\n'
     'X="$root/x" kdx-after-assignment\n'
     'jobs=$(taskset -c "$cpus" kdx-taskset)\n'
     'xvfb-run -a -s "-screen 0 64x64x24 -dpi 96" kdx-xvfb-run arg\n'
     'ms=$(KDX_B="$seeds/a" timeout -s KILL 60 kdx-timeout "$input" 2>&1 | kdx-after-pipe -n)\n'
     'exec dbus-run-session -- kdx-dbus "$0"\n'
     'env KDX_C=1 "$program" --not-known\n', {"kdx-env", "kdx-after-assignment", "kdx-taskset", "kdx-xvfb-run",
                                             "kdx-timeout", "kdx-after-pipe", "kdx-dbus"}),
    ("tests/fuzz/CMakeLists.txt",
     'add_test(NAME fuzz_build\n  COMMAND ${CMAKE_COMMAND} -E env FUZZ_JOBS=2\n          kdx-cmake-env ${DIR}/x.sh)\n'
     'add_test(NAME shown COMMAND xvfb-run -a -s "-screen 0 64x64x24" $<TARGET_FILE:shown_test>)\n',
     {"kdx-cmake-env"}),
]
# Files git does not track: a new source is read, build output it ignores is not.
NEW_SOURCE = ("tests/shell/new_test.sh", "kdx-new-file --version\n", {"kdx-new-file"})
BUILD_OUTPUT = ("tests/generated/run.sh", "kdx-build-output --version\n")
# What the made-up tree's list holds from the start: the wrappers and the programs the check starts.
BASE_LIST = ["bash bash", "git git", "env coreutils", "taskset util-linux", "xvfb-run xvfb", "timeout coreutils",
             "dbus-run-session dbus-bin"]


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_list(root, programs):
    write(root, "scripts/programs.sh",
          "needed_programs=(\n" + "".join('  "%s"\n' % entry for entry in programs) + ")\n")


def check(root):
    result = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
    reported = {}
    for m in re.finditer(r'^FAIL (\S+) starts "([^"]+)"', result.stdout, re.M):
        reported[m.group(2)] = m.group(1)
    return result.returncode, reported, result.stdout + result.stderr


class CheckPrograms(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="kd-check-programs-")
        self.root = self.folder.name
        git = ["git", "-c", "user.name=t", "-c", "user.email=t@t", "-C", self.root]
        subprocess.run(git + ["init", "-q"], check=True)
        write(self.root, ".gitignore", "/build/\n/tests/generated/\n")
        write_list(self.root, BASE_LIST)
        for rel, text, _ in STARTS:
            write(self.root, rel, text)
        subprocess.run(git + ["add", "-A"], check=True)
        subprocess.run(git + ["commit", "-q", "-m", "tree"], check=True)
        write(self.root, NEW_SOURCE[0], NEW_SOURCE[1])
        write(self.root, BUILD_OUTPUT[0], BUILD_OUTPUT[1])

    def tearDown(self):
        self.folder.cleanup()

    def test_every_way_of_starting_is_reported_until_listed(self):
        expected = {name: rel for rel, _, names in STARTS + [NEW_SOURCE] for name in names}
        status, reported, output = check(self.root)
        self.assertEqual(status, 1, output)
        # Each program is named with the file that starts it, and nothing else is reported.
        unseen = ["%s (%s)" % (name, rel) for name, rel in sorted(expected.items()) if reported.get(name) != rel]
        extra = ["%s (%s)" % (name, rel) for name, rel in sorted(reported.items()) if name not in expected]
        if unseen or extra:
            self.fail("not seen: %s\nreported though started nowhere: %s\n%s" %
                      (", ".join(unseen) or "none", ", ".join(extra) or "none", output))

        write_list(self.root, BASE_LIST + ["%s kdx-package" % name for name in sorted(expected)])
        status, reported, output = check(self.root)
        self.assertEqual((status, reported), (0, {}), output)


if __name__ == "__main__":
    unittest.main()
