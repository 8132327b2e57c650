#!/usr/bin/env python3
"""Fails when the program, a test, benchmark or tool starts a program that scripts/programs.sh does
not list.

That list is what scripts/install-deps.sh installs and what scripts/run-tests.sh checks before the
tests run; a program missing from it works on a developer's machine that happens to have it and
fails on a fresh one. The programs are found where the sources of every folder (the program's own,
tests, bench, scripts, tools and the CMake files; tracked by git or new and not ignored) start them:
in shell scripts the first plain word at each command position (a line's start, after |, ||, &&, ;,
&, $(, ` and if/then/else/do/while/!), less shell keywords, builtins, the scripts' own functions,
assignments, heredoc bodies and case labels; in Python and C++ a command list handed to subprocess
or to one of our spawn helpers (subprocess.run(["ffmpeg", ...]), Popen(args=["x", ...]),
run({"paplay", ...}), runTool({"openssl", ...}), runTool(std::vector<std::string>{"x", ...}),
fixtures::capture({"ffprobe", ...}), stderrOf({"ffmpeg", ...}), argv = {"python3", ...}, and a list
kept in a variable and handed to one of them later: cmd = {"ffmpeg", ...}; run(cmd)), execlp,
execvp and posix_spawnp, and the command lines given to a shell (std::system, popen, os.system,
os.popen, a subprocess call given a string, as with shell=True), read as shell commands, whether
written at the call or in the literal a variable passed to it was given; and a CMake test's COMMAND
that is not a target of the build. A program started through another (env CMD, cmake -E env CMD,
xvfb-run CMD, taskset -c 0,1 CMD, timeout 60 CMD, dbus-run-session -- CMD) is seen as that one's
first argument after its options. A program named by a variable ("$program" ...) is not seen.

usage: check-programs.py --root SOURCE_DIR"""
import argparse
import os
import re
import subprocess
import sys

NAME = r'([A-Za-z][\w.+-]*|/usr/bin/[\w.+-]+)'
STRING = r'"((?:[^"\\]|\\.)*)"'
PYTHON_STRING = r'[rfbu]*(?:"((?:[^"\\]|\\.)*)"|\'((?:[^\'\\]|\\.)*)\')'
# Where a command list begins: the programs are its leading string literals.
PYTHON_LISTS = [
    # subprocess.run(["x", ...]), Popen(["x", ...]) or Popen(args=["x", ...]), and a command list kept
    # for later: ff = ["ffmpeg", "-y", ...]
    re.compile(r'(?:subprocess\.\w+|Popen)\(\s*(?:args\s*=\s*)?\['),
    re.compile(r'=\s*\[(?=\s*"[^"]*"\s*,\s*"-)'),
]
PYTHON_NAMES = [
    # run("x", ...) through a small helper, which()
    re.compile(r'\brun\(\s*"' + NAME + r'"\s*,'),
    re.compile(r'shutil\.which\(\s*"' + NAME + '"'),
]
# A command list kept in a variable and handed over later: cmd = ["x", ...]; subprocess.run(cmd).
PYTHON_LIST_VARIABLE = (re.compile(r'(?:\bsubprocess\.\w+|\bPopen|\brun)\(\s*(?:args\s*=\s*)?([A-Za-z_]\w*)\s*[,)]'),
                        r'\b%s\s*=(?!=)|\bdef\s+\w+\([^)]*\b%s\b|\bfor\s+%s\b', r'%s\s*=\s*\[')
# A command line for a shell: os.system("..."), os.popen(...), subprocess.run("...", shell=True), or
# a variable given such a line.
PYTHON_SHELL = re.compile(r'\b(?:os\.system|os\.popen|subprocess\.\w+|Popen)\(')
# Our spawn helpers, whose first argument is the command list, braced or of a named type:
# run({"x", ...}), runTool({...}), runTool(std::vector<std::string>{...}), fixtures::capture({...}),
# stderrOf({...}); and an argument list kept for one: argv = {"x", ...}.
CPP_TYPE = r'(?:[\w:]+\s*(?:<[\w:<>,\s]*>)?\s*)?'
CPP_LISTS = [
    re.compile(r'\b(?:run|runTool|capture|stderrOf)\(\s*' + CPP_TYPE + r'\{'),
    re.compile(r'\bargv\s*=\s*\{'),
]
CPP_NAMES = [
    # execlp("x", ...), execvp("x", argv), posix_spawnp(&pid, "x", ...), {"/usr/bin/x", ...}
    re.compile(r'\bexec(?:lp|vpe?)\(\s*"' + NAME + '"'),
    re.compile(r'posix_spawnp\([^,]*,\s*"' + NAME + '"'),
    re.compile(r'\{\s*"(/usr/bin/[\w.+-]+)"'),
]
# A command list kept in a variable and handed to one of them later, as the remux tests make theirs:
# std::vector<std::string> cmd = {"ffmpeg", ...}; ...; run(cmd). Also cmd = std::vector<std::string>{...}
# and std::vector<std::string> cmd{...}.
CPP_LIST_VARIABLE = (re.compile(r'\b(?:run|runTool|capture|stderrOf)\(\s*([A-Za-z_]\w*)\s*[,)]'),
                     r'(?:[\w>&*]\s+|[&*])%s\s*(?=[=,);{])|\b%s\s*=(?!=)', r'%s\s*(?:=\s*' + CPP_TYPE + r')?\{')
# A command line for a shell, written at the call or in a variable: std::system("x ..."),
# popen(("x '" + file + "'").c_str(), ...), popen(command.c_str(), ...).
CPP_SHELL = re.compile(r'\b(?:std::system|popen)\(')
# A variable that begins the argument (line, command.c_str(), (key + " -i ...").c_str()): the
# command line starts with the line it was given. Not a call, nor a string's prefix (f"...").
LEADING_VARIABLE = re.compile(r'[\s(]*([A-Za-z_]\w*)\b(?!\s*\(|["\'])')
CMAKE_COMMAND = re.compile(r'\bCOMMAND\s+([^)]*)')
CMAKE_WORD = re.compile(r'"[^"]*"|\$<[^>]*>|[^\s)]+')
CMAKE_TARGET = re.compile(r'\b(?:add_executable|add_custom_target|kd_\w+)\(\s*([\w.+-]+)')
SOURCES = (".py", ".cpp", ".h")
# This check's own patterns and examples, and its test's made-up sources, start nothing.
NOT_READ = {"tools/check-programs.py", "tests/tools/check_programs_test.py"}

# Programs that start the program named by their first argument after their own options (and, for
# env, the variables it sets): the options that take a value, and the arguments before the program.
WRAPPERS = {
    "env": ({"-u", "--unset", "-C", "--chdir"}, 0),
    "xvfb-run": ({"-e", "--error-file", "-f", "--auth-file", "-n", "--server-num", "-p", "--xauth-protocol",
                  "-s", "--server-args", "-w", "--wait"}, 0),
    "taskset": (set(), 1),
    "timeout": ({"-s", "--signal", "-k", "--kill-after"}, 1),
    "dbus-run-session": ({"--config-file", "--dbus-daemon"}, 0),
}


class Wrapped:
    """Follows the words after a wrapper to the program it starts."""

    def __init__(self, wrapper):
        self.takes_value, self.leading = WRAPPERS[wrapper]
        self.value_next = False
        self.options = True

    def owns(self, word):
        """Whether `word` is still the wrapper's (an option, its value, a variable it sets, a leading
        argument) rather than the program it starts."""
        if self.value_next:
            self.value_next = False
            return True
        if self.options and word == "--":
            self.options = False
            return True
        if self.options and word.startswith("-"):
            self.value_next = word in self.takes_value
            return True
        if SHELL_ASSIGNMENT.match(word):
            return True
        if self.leading > 0:
            self.leading -= 1
            return True
        return False


def started_by(words):
    """The programs a command given as words starts: its first word and, through wrappers, the
    program each one starts."""
    programs = []
    follow = None
    for word in words:
        if follow is not None and follow.owns(word):
            continue
        programs.append(word)
        if word not in WRAPPERS:
            break
        follow = Wrapped(word)
    return programs


def leading_strings(text, at, python=False):
    """The string literals a list starting at text[at] begins with, up to its first other element
    (a variable names no program we can know, and ends what can be followed)."""
    element = re.compile(r'\s*' + (PYTHON_STRING if python else STRING) + r'\s*(,|[}\]])')
    words = []
    while True:
        m = element.match(text, at)
        if not m:
            return words + ["$"]
        words.append(next(g for g in m.groups()[:-1] if g is not None))
        if m.group(m.lastindex) != ",":
            return words
        at = m.end()


def command_line(text, at, python=False):
    """The shell command line that the expression at text[at] builds: its string literals in order,
    with anything between them (a variable, a call) standing as the word ${x}; up to the
    expression's end (a , or ; outside parentheses, a parenthesis it did not open, and in Python a
    line's end). None when it holds no literal, or a list (a command list is read elsewhere)."""
    literal = re.compile(PYTHON_STRING if python else STRING)
    parts = []
    depth = 0
    gap = False
    i = at
    while i < len(text):
        m = literal.match(text, i)
        if m:
            parts.append(("${x}" if gap else "") + c_unescaped(next(g for g in m.groups() if g is not None)))
            gap = False
            i = m.end()
            continue
        c = text[i]
        if c in "[{":
            return None
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth < 0:
                break
        elif depth == 0 and (c in ",;" or (python and c == "\n")):
            break
        elif not c.isspace() and c != "+":
            gap = True
        i += 1
    return "".join(parts) if parts else None


def shell_line_at(text, at, python=False):
    """The command line given to a shell by the argument at text[at]: written there, or begun by the
    line the variable it starts with was given (`variable = ...`)."""
    variable = LEADING_VARIABLE.match(text, at)
    if variable:
        assigned = re.search(r'\b' + variable.group(1) + r'\s*=(?!=)', text)
        return command_line(text, assigned.end(), python) if assigned else None
    return command_line(text, at, python)


def kept_lists(text, kept, python=False):
    """The leading strings of the command lists that calls given a variable run: what that name was
    last declared or given before the call, when that is a list (a name used for several lists, one
    per helper or lambda, is given each before its run; a parameter of that name is not known)."""
    call, declared, list_start = kept
    words = []
    for m in call.finditer(text):
        name = re.escape(m.group(1))
        last = None
        for last in re.finditer(declared.replace("%s", name), text[:m.start()]):
            pass
        if last is None:
            continue
        at = text.find(m.group(1), last.start())
        given = re.compile(list_start.replace("%s", name)).match(text, at)
        if given:
            words += started_by(leading_strings(text, given.end(), python))
    return words


def c_unescaped(literal):
    return re.sub(r'\\(.)', r'\1', literal)


# What a shell runs itself: keywords and builtins are no programs.
SHELL_OWN = set("""
    if then else elif fi for while until do done case esac in function select time coproc ! { } [[ ]]
    . : [ source alias bg bind break builtin caller cd command compgen complete compopt continue declare
    dirs disown echo enable eval exec exit export false fc fg getopts hash help history jobs kill let
    local logout mapfile popd printf pushd pwd read readarray readonly return set shift shopt suspend
    test times trap true type typeset ulimit umask unalias unset wait""".split())
# Words after which the next word is still a command: `if cmd`, `then cmd`, `! cmd`, `exec cmd`...
SHELL_LEADS = {"if", "then", "else", "elif", "do", "while", "until", "!", "time", "exec", "command", "{"}
SHELL_FUNCTION = re.compile(r'^\s*(?:function\s+)?([\w.+-]+)\s*\(\)', re.M)
SHELL_ASSIGNMENT = re.compile(r'^\w+(?:\[[^]]*\])?\+?=')
HEREDOC = re.compile(r'(?<!<)<<(?!<)-?\s*[\'"]?(\w+)[\'"]?')
WORD_END = set(" \t\n;|&()<>\"'`")


def skip_balanced(line, i, opening, closing):
    """The index after the `closing` that balances the `opening` at line[i]."""
    depth = 0
    while i < len(line):
        if line.startswith(opening, i):
            depth += 1
            i += len(opening)
        elif line.startswith(closing, i):
            depth -= 1
            i += len(closing)
            if depth == 0:
                return i
        else:
            i += 1
    return i


def shell_text(text):
    """A script with its continued lines joined and its heredoc bodies (another program's text)
    left out."""
    kept = []
    terminator = None
    for line in text.replace("\\\n", " ").split("\n"):
        if terminator is not None:
            if line.strip() == terminator:
                terminator = None
            continue
        heredoc = HEREDOC.search(re.sub(r'\$\(\(.*?\)\)', "", line))
        if heredoc:
            terminator = heredoc.group(1)
        kept.append(line)
    return "\n".join(kept)


def word_end(line, i, substitutions):
    """The index after the shell word that starts at line[i], its quoted parts, $(...), ${...} and
    `...` included; the commands of its $(...) and `...` are added to `substitutions`."""
    n = len(line)
    quoted = False
    while i < n and (quoted or line[i] not in " \t\n;|&()<>"):
        c = line[i]
        if c == "\\":
            i += 2
        elif c == '"':
            quoted = not quoted
            i += 1
        elif c == "'" and not quoted:
            j = line.find("'", i + 1)
            i = n if j < 0 else j + 1
        elif line.startswith("$((", i):
            i = skip_balanced(line, i + 1, "(", ")")
        elif line.startswith("$(", i):
            j = skip_balanced(line, i + 1, "(", ")")
            substitutions.append(line[i + 2:j - 1])
            i = j
        elif line.startswith("${", i):
            i = skip_balanced(line, i + 1, "{", "}")
        elif c == "`":
            j = line.find("`", i + 1)
            j = n if j < 0 else j
            substitutions.append(line[i + 1:j])
            i = j + 1
        else:
            i += 1
    return min(i, n)


def shell_started(text):
    """The words at the command positions of a shell script: the start of a line, after |, ||, &&,
    ;, &, (, $( and `, after if/then/else/do/while/!, and after a wrapper's options (env A=1 CMD,
    taskset -c 0,1 CMD). A quoted or $-word there is kept whole (a program named by a variable is
    not known; main() leaves it out), assignments are passed over, and so are redirections' files,
    the insides of quotes (but for their $(...)), heredoc bodies and case labels."""
    line = shell_text(text)
    words = []
    stack = ["cmd"]  # "cmd", "sub" ($(...)), "tick" (`...`) or "dq" (inside double quotes)
    expect = True
    follow = None  # the wrapper whose program is still to come
    in_case = 0
    i, n = 0, len(line)
    while i < n:
        c = line[i]
        if stack[-1] == "dq":
            if c == "\\":
                i += 2
            elif c == '"':
                stack.pop()
                i += 1
            elif line.startswith("$((", i):
                i = skip_balanced(line, i + 1, "(", ")")
            elif line.startswith("$(", i):
                stack.append("sub")
                expect, follow = True, None
                i += 2
            elif c == "`":
                stack.append("tick")
                expect, follow = True, None
                i += 1
            else:
                i += 1
            continue
        if c == "\n":
            expect, follow = True, None
            i += 1
            if in_case:  # a case label: "pattern)" or "a|b)" at a line's start
                label = re.match(r'[ \t]*\(?[^()$`\n;]*?\)', line[i:])
                if label and not label.group(0).strip().startswith(("(", "$")):
                    i += label.end()
        elif c == "#" and (i == 0 or line[i - 1] in " \t;\n"):
            j = line.find("\n", i)
            i = n if j < 0 else j
        elif line.startswith("$((", i) or line.startswith("((", i):
            i = skip_balanced(line, i + (1 if c == "$" else 0), "(", ")")
            expect, follow = False, None
        elif c == ")":
            if stack[-1] == "sub":
                stack.pop()
            expect, follow = False, None
            i += 1
        elif c in "<>" or (c == "&" and line.startswith("&>", i)):
            while i < n and line[i] in "<>&-0123456789":
                i += 1
            while i < n and line[i] in " \t":
                i += 1
            if i < n and line[i] not in "\"'$\n":  # the file redirected to is no command
                while i < n and line[i] not in WORD_END:
                    i += 1
        elif c in "|;&(":
            expect, follow = True, None
            i += 1
        elif c in " \t":
            i += 1
        elif expect:
            substitutions = []
            j = word_end(line, i, substitutions)
            word = line[i:j]
            for inner in substitutions:
                words += shell_started(inner)
            if SHELL_ASSIGNMENT.match(word):
                if word.endswith("=") and j < n and line[j] == "(":  # an array: a=(x y), over lines too
                    j = skip_balanced(line, j, "(", ")")
            elif follow is not None and follow.owns(word):
                pass
            elif follow is None and word in SHELL_LEADS:
                pass
            else:
                if not word.startswith("-"):
                    words.append(word)
                    in_case += (word == "case") - (word == "esac")
                follow = Wrapped(word) if word in WRAPPERS else None
                expect = follow is not None
            i = j
        elif c == "\\":
            i += 2
        elif c == "'":
            j = line.find("'", i + 1)
            i = n if j < 0 else j + 1
        elif c == '"':
            stack.append("dq")
            i += 1
        elif line.startswith("$(", i):
            stack.append("sub")
            expect = True
            i += 2
        elif c == "`":
            if stack[-1] == "tick":
                stack.pop()
                expect = False
            else:
                stack.append("tick")
                expect = True
            i += 1
        elif c == "$":
            i = skip_balanced(line, i + 1, "{", "}") if line.startswith("${", i) else i + 1
            while i < n and (line[i].isalnum() or line[i] in "_@#?*!-") and line[i - 1] != "}":
                i += 1
        else:
            j = i
            while j < n and line[j] not in WORD_END:
                j = skip_balanced(line, j + 1, "{", "}") if line.startswith("${", j) else j + 1
            i = j
    return words


def listed_programs(root):
    out = subprocess.run(["bash", "-c", 'source scripts/programs.sh; for e in "${needed_programs[@]}"; do echo "${e%% *}"; done'],
                         cwd=root, capture_output=True, text=True, check=True).stdout
    return set(out.split())


def source_files(root):
    """Every file git tracks, the program's own folders with the tests, benchmarks, scripts and tools
    (the program starts programs too, and its tests run it), and the new ones git does not ignore
    (so a source not yet added is read, and build output is not). Outside git, every file but those
    of hidden and build folders."""
    tracked = subprocess.run(["git", "ls-files"], cwd=root, capture_output=True, text=True)
    new = subprocess.run(["git", "ls-files", "--others", "--exclude-standard"], cwd=root, capture_output=True,
                         text=True)
    if tracked.returncode == 0 and new.returncode == 0 and (tracked.stdout + new.stdout).strip():
        return sorted(set(tracked.stdout.split("\n") + new.stdout.split("\n")) - {""})
    found = []
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = [d for d in subfolders if not d.startswith((".", "build"))]
        found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return found


def shell_programs(command, functions=()):
    """The programs a shell command line or script starts, less the shell's own words and the
    scripts' functions."""
    return [n for n in shell_started(command) if re.fullmatch(NAME, n) and n not in SHELL_OWN and n not in functions]


def python_started(text):
    names = [n for pattern in PYTHON_NAMES for n in pattern.findall(text)]
    for pattern in PYTHON_LISTS:
        for m in pattern.finditer(text):
            names += started_by(leading_strings(text, m.end(), python=True))
    names += kept_lists(text, PYTHON_LIST_VARIABLE, python=True)
    for m in PYTHON_SHELL.finditer(text):
        names += shell_programs(shell_line_at(text, m.end(), python=True) or "")
    return names


def cpp_started(text):
    names = [n for pattern in CPP_NAMES for n in pattern.findall(text)]
    for pattern in CPP_LISTS:
        for m in pattern.finditer(text):
            names += started_by(leading_strings(text, m.end()))
    names += kept_lists(text, CPP_LIST_VARIABLE)
    for m in CPP_SHELL.finditer(text):
        names += shell_programs(shell_line_at(text, m.end()) or "")
    return names


def cmake_started(text, targets):
    names = []
    for m in CMAKE_COMMAND.finditer(text):
        words = [w.strip('"') for w in CMAKE_WORD.findall(m.group(1))]
        if words[1:3] == ["-E", "env"]:  # cmake -E env [VAR=value...] CMD: the env is cmake's own
            programs = started_by(["env"] + words[3:])[1:]
        else:
            programs = started_by(words)
        names += [n for n in programs if n not in targets]
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    root = parser.parse_args().root
    listed = listed_programs(root)
    texts = {}
    for rel in source_files(root):
        path = os.path.join(root, rel)
        if rel in NOT_READ or not os.path.isfile(path):
            continue
        if rel.endswith(SOURCES + (".sh",)) or os.path.basename(rel) == "CMakeLists.txt" or rel.endswith(".cmake"):
            with open(path, encoding="utf-8", errors="replace") as f:
                texts[rel] = f.read()
    targets = set()
    functions = set()  # of every script: bench scripts call the functions of the one they source
    for rel, text in texts.items():
        if rel.endswith(".sh"):
            functions.update(SHELL_FUNCTION.findall(text))
        elif not rel.endswith(SOURCES):
            targets.update(CMAKE_TARGET.findall(text))
    started = {}
    for rel, text in texts.items():
        if rel.endswith(".py"):
            names = python_started(text)
        elif rel.endswith(".sh"):
            names = shell_programs(text, functions)
        elif rel.endswith(SOURCES):
            names = cpp_started(text)
        else:
            names = cmake_started(text, targets)
        for name in names:
            if re.fullmatch(NAME, name):
                started.setdefault(name, rel)
    unlisted = sorted(n for n in started if n not in listed)
    for name in unlisted:
        print("FAIL %s starts \"%s\", which scripts/programs.sh does not list (nor install)" % (started[name], name))
    if not unlisted:
        print("check-programs: the %d programs the sources start are all listed" % len(started))
    return 1 if unlisted else 0


if __name__ == "__main__":
    sys.exit(main())
