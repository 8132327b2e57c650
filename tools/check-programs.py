#!/usr/bin/env python3
"""Fails when a test, benchmark or tool starts a program that scripts/programs.sh does not list.

That list is what scripts/install-deps.sh installs and what scripts/run-tests.sh checks before the
tests run; a program missing from it works on a developer's machine that happens to have it and
fails on a fresh one. The programs are found where the sources (tests, bench, scripts, tools and the
CMake files) start them: in shell scripts the first plain word at each command position (a line's
start, after |, ||, &&, ;, &, $(, ` and if/then/else/do/while/!), less shell keywords, builtins, the
scripts' own functions, assignments, heredoc bodies and case labels; in Python and C++ a command list
handed to subprocess or to a spawn helper (subprocess.run(["ffmpeg", ...]), run({"paplay", ...}),
argv = {"python3", ...}), execlp and posix_spawnp, the first word of a command line given to popen or
to std::system (a literal, or the literal a variable passed to it was given); and a CMake test's
COMMAND that is not a target of the build. A program named by a variable ("$program" ...) or started
through another (xvfb-run CMD, taskset -c 0,1 CMD) is not seen.

usage: check-programs.py --root SOURCE_DIR"""
import argparse
import os
import re
import subprocess
import sys

NAME = r'([A-Za-z][\w.+-]*|/usr/bin/[\w.+-]+)'
PYTHON_STARTS = [
    # subprocess.run(["x", ...]), Popen(["x", ...]), run("x", ...) through a small helper, which()
    re.compile(r'(?:subprocess\.\w+|Popen)\(\s*\[\s*"' + NAME + '"'),
    re.compile(r'\brun\(\s*"' + NAME + r'"\s*,'),
    re.compile(r'shutil\.which\(\s*"' + NAME + '"'),
    # a command list kept for later: ff = ["ffmpeg", "-y", ...]
    re.compile(r'=\s*\[\s*"' + NAME + r'"\s*,\s*"-'),
]
CPP_STARTS = [
    # run({"x", ...}), execlp("x", ...), posix_spawnp(&pid, "x", ...), {"/usr/bin/x", ...}
    re.compile(r'\brun\(\s*\{\s*"' + NAME + '"'),
    re.compile(r'\bexecl?p\(\s*"' + NAME + '"'),
    re.compile(r'posix_spawnp\([^,]*,\s*"' + NAME + '"'),
    re.compile(r'\{\s*"(/usr/bin/[\w.+-]+)"'),
    # the first word of a command line for popen
    re.compile(r'\bcommand\s*=\s*"' + NAME + r' '),
    # std::system("x ...") and an argument list kept for a spawn helper: argv = {"x", ...}
    re.compile(r'\bstd::system\(\s*"' + NAME + r'[ "]'),
    re.compile(r'\bargv\s*=\s*\{\s*"' + NAME + '"'),
]
# std::system(line): the first word of the literal the variable `line` was given.
CPP_SYSTEM_ARG = re.compile(r'\bstd::system\(\s*\(?\s*(\w+)')
CMAKE_COMMAND = re.compile(r'\bCOMMAND\s+"?([A-Za-z][\w.+-]*)')
CMAKE_TARGET = re.compile(r'\b(?:add_executable|add_custom_target|kd_\w+)\(\s*([\w.+-]+)')
SOURCES = (".py", ".cpp", ".h")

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


def shell_started(text):
    """The words at the command positions of a shell script: the start of a line, after |, ||, &&,
    ;, &, (, $( and `, and after if/then/else/do/while/!. A quoted or $-word there is skipped (a
    program named by a variable is not known), and so are assignments, redirections' files, the
    insides of quotes (but for the $(...) in double quotes), heredoc bodies and case labels."""
    line = shell_text(text)
    words = []
    stack = ["cmd"]  # "cmd", "sub" ($(...)), "tick" (`...`) or "dq" (inside double quotes)
    expect = True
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
                expect = True
                i += 2
            elif c == "`":
                stack.append("tick")
                expect = True
                i += 1
            else:
                i += 1
            continue
        if c == "\n":
            expect = True
            i += 1
            if in_case:  # a case label: "pattern)" or "a|b)" at a line's start
                label = re.match(r'[ \t]*\(?[^()$`\n;]*?\)', line[i:])
                if label and not label.group(0).strip().startswith(("(", "$")):
                    i += label.end()
        elif c == "\\":
            i += 2
            expect = False
        elif c == "'":
            j = line.find("'", i + 1)
            i = n if j < 0 else j + 1
            expect = False
        elif c == '"':
            stack.append("dq")
            expect = False
            i += 1
        elif c == "#" and (i == 0 or line[i - 1] in " \t;\n"):
            j = line.find("\n", i)
            i = n if j < 0 else j
        elif line.startswith("$((", i) or line.startswith("((", i):
            i = skip_balanced(line, i + (1 if c == "$" else 0), "(", ")")
            expect = False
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
            expect = False
        elif c == ")":
            if stack[-1] == "sub":
                stack.pop()
            expect = False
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
            expect = True
            i += 1
        elif c in " \t":
            i += 1
        else:
            j = i
            while j < n and line[j] not in WORD_END:
                j = skip_balanced(line, j + 1, "{", "}") if line.startswith("${", j) else j + 1
            word = line[i:j]
            if expect and SHELL_ASSIGNMENT.match(word):
                if word.endswith("=") and j < n and line[j] == "(":  # an array: a=(x y), over lines too
                    j = skip_balanced(line, j, "(", ")")
            elif expect and word in SHELL_LEADS:
                pass
            elif expect:
                if not word.startswith("-"):
                    words.append(word)
                    in_case += (word == "case") - (word == "esac")
                expect = False
            i = j
    return words


def listed_programs(root):
    out = subprocess.run(["bash", "-c", 'source scripts/programs.sh; for e in "${needed_programs[@]}"; do echo "${e%% *}"; done'],
                         cwd=root, capture_output=True, text=True, check=True).stdout
    return set(out.split())


def tracked_files(root):
    out = subprocess.run(["git", "ls-files", "tests", "bench", "scripts", "tools", "CMakeLists.txt", "cmake"],
                         cwd=root, capture_output=True, text=True)
    if out.returncode == 0 and out.stdout.strip():
        return out.stdout.split()
    found = []
    for top in ("tests", "bench", "scripts", "tools", "cmake"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return found + ["CMakeLists.txt"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    root = parser.parse_args().root
    listed = listed_programs(root)
    files = tracked_files(root)
    texts = {}
    for rel in files:
        if rel == "tools/check-programs.py":  # its own patterns and examples start nothing
            continue
        if rel.endswith(SOURCES + (".sh",)) or os.path.basename(rel) == "CMakeLists.txt" or rel.endswith(".cmake"):
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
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
            names = [n for pattern in PYTHON_STARTS for n in pattern.findall(text)]
        elif rel.endswith(".sh"):
            names = [n for n in shell_started(text)
                     if re.fullmatch(NAME, n) and n not in SHELL_OWN and n not in functions]
        elif rel.endswith(SOURCES):
            names = [n for pattern in CPP_STARTS for n in pattern.findall(text)]
            for variable in CPP_SYSTEM_ARG.findall(text):
                names += re.findall(r'\b' + variable + r'\s*=\s*"' + NAME + ' ', text)
        else:
            names = [n for n in CMAKE_COMMAND.findall(text) if n not in targets]
        for name in names:
            started.setdefault(name, rel)
    unlisted = sorted(n for n in started if n not in listed)
    for name in unlisted:
        print("FAIL %s starts \"%s\", which scripts/programs.sh does not list (nor install)" % (started[name], name))
    if not unlisted:
        print("check-programs: the %d programs the sources start are all listed" % len(started))
    return 1 if unlisted else 0


if __name__ == "__main__":
    sys.exit(main())
