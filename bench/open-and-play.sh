#!/usr/bin/env bash
# What the window's thread spends on files of many streams and on long main tracks, through the
# editor page's own calls (kd_open_play_bench):
#   open-1000-sound-streams-ms: the import of a 1 s file of 1,000 sound streams (9.9 MB);
#   open-200-picture-streams-ms: the import of a 1 s file of 200 picture streams;
#   play-start-60000-clips-ms: the start of playback of a main track of 60,000 clips.
# The many-stream files are made as a user met them, every stream encoded by the ffmpeg command
# (a few minutes, once; they stay in the work folder).
# Each figure is one run (the best of KD_OPEN_PLAY_RUNS, default 1), with the one-minute load
# average before and after it.
# usage: bench/open-and-play.sh   (KD_BENCH_DIR chooses the work folder)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_open_play_bench
exe="$bench_dir/bench/kd_open_play_bench"
work=${KD_BENCH_DIR:-$bench_dir/open-play-work}
runs=${KD_OPEN_PLAY_RUNS:-1}
mkdir -p "$work"

maps() { for _ in $(seq "$2"); do printf -- '-map 0:%s ' "$1"; done; }
sounds="$work/sounds-1000.mp4"
pictures="$work/pictures-200.mp4"
clip="$work/clip-1s.mp4"
# shellcheck disable=SC2046 # one -map per stream
[ -f "$sounds" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1 $(maps a 1000) "$sounds"
# shellcheck disable=SC2046
[ -f "$pictures" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=d=1 $(maps v 200) "$pictures"
[ -f "$clip" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:d=1 -f lavfi -i sine=d=1 \
  -c:v libx264 -preset ultrafast -c:a aac -shortest "$clip"

export QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime HOME=$runtime XDG_CONFIG_HOME=$runtime/config XDG_DATA_HOME=$runtime/data

load() { cut -d' ' -f1 /proc/loadavg; }
# best NAME KEY COMMAND...: the smallest value of KEY over the runs, printed as figure NAME.
best() {
  local name=$1 key=$2 before value
  shift 2
  before=$(load)
  value=$(for _ in $(seq "$runs"); do "$@"; done | awk -v k="$key" '$1 == k { print $2 }' | sort -g | head -1)
  printf 'figure %s %s ms (load %s-%s)\n' "$name" "$value" "$before" "$(load)"
}
best open-1000-sound-streams-ms open-ms "$exe" open "$sounds"
best open-200-picture-streams-ms open-ms "$exe" open "$pictures"
best play-start-60000-clips-ms play-start-ms "$exe" play "$clip" 60000
for f in "$sounds" "$pictures"; do
  if [ "$("$exe" open "$f" | awk '$1 == "open-ok" { print $2 }')" != 1 ]; then
    echo "open-and-play.sh: $f was not read" >&2
    exit 1
  fi
done
