# Every program that a test, a benchmark or a script of ours starts, with the Debian package that
# brings it. scripts/install-deps.sh installs these packages; scripts/run-tests.sh checks before any
# test runs that each program is on PATH and names the missing ones, so a missing install step fails
# at once with its name instead of as one test's "No such file or directory" far into the run.
# tools/check-programs.py (run by `make test`) finds the programs the sources start and fails when
# one of them is not listed here, in every folder (the program's own included): the commands of the
# shell scripts where a line, a pipe stage, a $(...) or a then/do begins with a plain name, the command
# lists the Python and C++ sources hand to subprocess, our spawn helpers (run, runTool,
# fixtures::capture, stderrOf), a command list kept in a variable and handed to one of these later
# (cmd = {...}; run(cmd)), exec and posix_spawnp, the command lines they give a shell
# (std::system, popen, os.system, shell=True), and the COMMANDs of the CMake tests, in tracked files
# and in new ones git does not ignore; a program started through env, cmake -E env, xvfb-run,
# taskset, timeout or dbus-run-session is seen as theirs. A program named by a variable is not seen.
# Source this file.

# "program package": a bare name is looked up on PATH, a path must be an executable file.
needed_programs=(
  # media fixtures and their checks
  "ffmpeg ffmpeg" "ffprobe ffmpeg" "espeak-ng espeak-ng"
  # sound: the private sound server, its control, playing and recording through it
  "pulseaudio pulseaudio" "pactl pulseaudio-utils" "paplay pulseaudio-utils" "pacat pulseaudio-utils" "arecord alsa-utils"
  # a virtual X display, its window manager, real input and what the tests read of its windows
  "xvfb-run xvfb" "Xvfb xvfb" "xauth xauth" "openbox openbox" "wmctrl wmctrl" "xdotool xdotool"
  "xprop x11-utils" "xwininfo x11-utils" "setxkbmap x11-xkb-utils"
  # a window's pixels as the X server holds them, turned into plain RGB
  "xwd x11-apps" "convert imagemagick"
  # an input method on a private D-Bus session
  "dbus-run-session dbus-bin" "dbus-daemon dbus-daemon" "ibus ibus" "ibus-daemon ibus"
  # certificates for the local HTTPS server, signed test installers
  "openssl openssl" "osslsigncode osslsigncode"
  # the translation runs are traced for the programs they start and the connections they open
  "strace strace"
  # scripts, peak memory of a run, benchmark arithmetic, the fuzz targets' build
  "python3 python3" "/usr/bin/time time" "bc bc" "cmake cmake" "ctest cmake" "ninja ninja-build"
  "clang clang" "git git"
  # from the base system, listed so that every program started is named once
  "bash bash" "sh dash" "sleep coreutils" "sha256sum coreutils" "ldd libc-bin" "taskset util-linux" "setpriv util-linux" "unshare util-linux"
  "awk mawk" "sed sed" "grep grep" "cmp diffutils" "find findutils" "dpkg-query dpkg"
  "getconf libc-bin" "ldconfig libc-bin" "locale libc-bin"
  "basename coreutils" "cat coreutils" "chmod coreutils" "cp coreutils" "cut coreutils" "date coreutils"
  "dirname coreutils" "env coreutils" "head coreutils" "id coreutils" "ls coreutils" "mkdir coreutils"
  "ln coreutils" "mktemp coreutils" "mv coreutils" "nproc coreutils" "od coreutils" "rm coreutils" "seq coreutils"
  "sort coreutils" "stat coreutils" "sync coreutils" "tail coreutils" "timeout coreutils" "tr coreutils"
  "wc coreutils"
)

# The packages of the list, one per line.
needed_program_packages() {
  local entry
  for entry in "${needed_programs[@]}"; do echo "${entry#* }"; done | sort -u
}

# Prints "program (package)" for each listed program that cannot be started; nothing when all can.
missing_programs() {
  local entry program
  for entry in "${needed_programs[@]}"; do
    program=${entry%% *}
    if [[ $program == /* ]]; then
      [ -x "$program" ] && continue
    else
      command -v "$program" >/dev/null 2>&1 && continue
    fi
    echo "$program (${entry#* })"
  done
}
