#!/usr/bin/env bash
# What the window's thread spends on files of many streams and on long main tracks, through the
# editor page's own calls (kd_open_play_bench):
#   open-1000-sound-streams-ms: the import of a 1 s file of 1,000 sound streams (9.9 MB);
#   open-200-picture-streams-ms: the import of a 1 s file of 200 picture streams;
#   play-start-60000-clips-ms: the start of playback of a main track of 60,000 clips;
#   dissolve-refresh-60000-clips-ms: a preview refresh inside a dissolve of that track, with a
#   dissolve between every two clips.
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
tone="$work/tone.m4a"
picture="$work/picture.mp4"
sounds="$work/sounds-1000.mp4"
pictures="$work/pictures-200.mp4"
clip="$work/clip-1s.mp4"
[ -f "$tone" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1 -c:a aac "$tone"
[ -f "$picture" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=d=1 -c:v libx264 -preset ultrafast "$picture"
# shellcheck disable=SC2046 # one -map per stream
[ -f "$sounds" ] || ffmpeg -nostdin -loglevel error -y -i "$tone" $(maps a 1000) -c copy "$sounds"
# shellcheck disable=SC2046
[ -f "$pictures" ] || ffmpeg -nostdin -loglevel error -y -i "$picture" $(maps v 200) -c copy "$pictures"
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
play=$("$exe" play "$clip" 60000)
echo "$play" | awk -v l="$(load)" '$1 == "play-start-ms" { printf "figure play-start-60000-clips-ms %s ms (load %s)\n", $2, l }'
echo "$play" | awk -v l="$(load)" '$1 == "dissolve-refresh-ms" { printf "figure dissolve-refresh-60000-clips-ms %s ms (load %s)\n", $2, l }'
for f in "$sounds" "$pictures"; do
  if [ "$("$exe" open "$f" | awk '$1 == "open-ok" { print $2 }')" != 1 ]; then
    echo "open-and-play.sh: $f was not read" >&2
    exit 1
  fi
done
