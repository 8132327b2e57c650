#!/usr/bin/env bash
# Runs every test of a build folder through CTest, with the environment the tests expect:
# Qt on its offscreen platform, a private settings and data home, and a PulseAudio daemon with a
# null sink that ALSA's "default" device reaches. The daemon is stopped afterwards, also on failure.
set -uo pipefail
build_dir=${1:?usage: run-tests.sh BUILD_DIR [ctest args...]}
shift
here=$(cd "$(dirname "$0")" && pwd)

# Every program the tests start must be there before any test runs: a missing install step fails
# here, naming what is missing, not as one test's failure far into the run.
# shellcheck source=scripts/programs.sh
source "$here/programs.sh"
missing=$(missing_programs)
if [ -n "$missing" ]; then
  echo "run-tests: programs the tests start are missing (run scripts/install-deps.sh):" >&2
  sed 's/^/  /' <<<"$missing" >&2
  exit 1
fi

export QT_QPA_PLATFORM=offscreen
export QT_ENABLE_HIGHDPI_SCALING=0
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Keep the tests away from the real user's settings and projects.
sandbox=$(mktemp -d /tmp/kd-test-home.XXXXXX)
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
export XDG_CONFIG_DIRS="$sandbox/etc-xdg"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_DIRS"
unset KD_LANG LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

# shellcheck source=scripts/pulse-null-sink.sh
source "$here/pulse-null-sink.sh"

cleanup() {
  pulse_stop
  rm -rf "$sandbox"
}
# Armed before the server starts, so an interrupted start still stops it and removes the sandbox.
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
pulse_start "$sandbox" || echo "run-tests: no sound server; sound tests will fail" >&2
# Every test program notes its skipped cases here (tests/support/test_main.cpp): a program run whole
# passes with skipped cases, so they are listed at the end.
export KD_TEST_SKIPS="$sandbox/skipped-cases.txt"

# The CPU time of this shell's finished children (user + system, in clock ticks): ctest, and through
# it every test, since each process waits for its own children.
children_cpu_ticks() {
  local stat
  stat=$(cat /proc/$$/stat)
  stat=${stat##*) }
  awk '{ print $14 + $15 }' <<<"$stat"
}
started_ns=$(date +%s%N)
started_ticks=$(children_cpu_ticks)

jobs=${CTEST_JOBS:-$(nproc)}
# CTest's own reports name the tests it skipped (SKIP_RETURN_CODE) with their output's reason.
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" -LE sound --output-junit "$sandbox/ctest-main.xml" "$@"
status=$?
# The sound-device tests run one at a time. Each retries only its real-time bounds itself (a busy
# machine can starve the sound server for a moment) and says how many retries it used; a case that
# missed them in every try is skipped and listed below. A wrong sample, a wrong length or a crash
# fails at once.
ctest --test-dir "$build_dir" --output-on-failure -L sound --output-junit "$sandbox/ctest-sound.xml" "$@"
sound_status=$?
[ "$status" -eq 0 ] && status=$sound_status

# Every skip of the run, of the test programs' own cases and of whole tests CTest skipped.
python3 "$here/skipped-cases.py" "$KD_TEST_SKIPS" "$sandbox/ctest-main.xml" "$sandbox/ctest-sound.xml"

ended_ns=$(date +%s%N)
ended_ticks=$(children_cpu_ticks)
tick=$(getconf CLK_TCK)
awk -v ns=$((ended_ns - started_ns)) -v ticks=$((ended_ticks - started_ticks)) -v hz="$tick" 'BEGIN {
  printf "figure test-wall-min %.1f\n", ns / 6e10
  printf "figure test-cpu-min %.1f\n", ticks / hz / 60
}'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
