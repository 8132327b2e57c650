#!/usr/bin/env bash
# The preview's sound and picture on a sound server that stops taking sound, in the running program
# (a virtual X server with openbox, the film placed by KD_CUT_OPEN, Space pressed with xdotool), on a
# private PulseAudio server (scripts/pulse-null-sink.sh), the sink's monitor recorded and the screen
# grabbed ten times a second:
#   asleep: a 5-minute film played on the sink no stream keeps awake (a user's server with only a
#           null sink), where the device is taken up late after every recovery;
#   suspended: a 20 s film played on the awake sink, suspended for 3 s from 6 s after Space.
# For each: figure sound-stall-NAME-tenths-heard (tenths of the tone at its level, of the film's),
# -sound-lost-ms (the film's length less the tone heard: sound skipped or cut), -picture-still-max-ms
# (the longest the picture stood while the film played) and -picture-still-ms (all its standstills
# of 0.3 s or more), each with the one-minute load average before and after the play.
# usage: bench/sound-stall.sh [PROGRAM [NAME...]]   (default: kordane-cut built in build/bench; both)
# KD_BENCH_DIR keeps the work folder there (the recordings, the program's log, a last screenshot).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ge 1 ]; then
  program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  shift
else
  source "$here/common.sh"
  bench_build kordane-cut
  program=$(find "$bench_dir" -name kordane-cut -type f -perm -u+x | head -1)
fi
plays=("$@")
[ ${#plays[@]} -gt 0 ] || plays=(asleep suspended)
# shellcheck source=scripts/pulse-null-sink.sh
source "$here/../scripts/pulse-null-sink.sh"
work=${KD_BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
cleanup() {
  pulse_stop
  [ -n "${KD_BENCH_DIR:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

film() {  # film SECONDS: a 320x240 25 fps picture that moves every frame, a steady 1 kHz tone
  local file="$work/film-$1.mp4"
  [ -f "$file" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=$1" \
    -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=$1" -ac 2 -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p -c:a aac -b:a 192k -shortest "$file"
  echo "$file"
}

load() { cut -d' ' -f1 /proc/loadavg; }

# play NAME SINK SECONDS SUSPEND_AT SUSPEND_FOR (0 0: no suspension)
play() {
  local name=$1 sink=$2 seconds=$3 at=$4 for=$5 base="$work/$1"
  mkdir -p "$base/home" "$base/config" "$base/data"
  pulse_start "$base" || { echo "sound-stall: no sound server" >&2; return 1; }
  local movie before
  movie=$(film "$seconds")
  before=$(load)
  env HOME="$base/home" XDG_CONFIG_HOME="$base/config" XDG_DATA_HOME="$base/data" PULSE_SINK="$sink" \
    KD_CUT_OPEN="$movie" PROGRAM="$program" BASE="$base" SINK="$sink" SECONDS_PLAYED="$seconds" AT="$at" FOR="$for" \
    xvfb-run -a -s "-screen 0 1366x768x24 -dpi 96" bash "$here/sound_stall_play.sh"
  pulse_stop
  python3 "$here/sound_stall.py" "$name" "$base/monitor.raw" "$base/picture.txt" "$seconds" "$before" "$(load)"
}

for p in "${plays[@]}"; do
  case $p in
    asleep) play asleep asleep 300 0 0 ;;
    suspended) play suspended nul 20 6 3 ;;
    *) echo "sound-stall: unknown play $p" >&2; exit 2 ;;
  esac
done
