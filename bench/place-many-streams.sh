#!/usr/bin/env bash
# A whole scripted run (start, import, place on the timeline, dump, end) for files of one and of
# many streams, release build, offscreen:
#   place-one-stream-run-ms          a 4 s file of one picture and one sound stream;
#   place-999-sound-streams-run-ms   the same picture beside 999 sound streams;
#   import-999-sound-streams-run-ms  that file imported into the bin only;
#   place-1000-sound-streams-run-ms  a 4 s file of 1,000 sound streams and no picture.
# The dump works out the export plan, which waits for the picture's motion estimate as an export
# does, so a run ends only once the estimate is made. The sound streams are one encoded tone copied
# into every stream (the demuxer's work is the same as for streams encoded apart, and the files are
# made in seconds).
# Each figure is the best of KD_PLACE_RUNS runs (default 3), with the one-minute load average
# before and after them.
# usage: bench/place-many-streams.sh   (KD_BENCH_DIR chooses the work folder)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kordane-cut
exe="$bench_dir/shell/kordane-cut"
work=${KD_BENCH_DIR:-$bench_dir/place-streams-work}
runs=${KD_PLACE_RUNS:-3}
mkdir -p "$work"

maps() { for _ in $(seq "$1"); do printf -- '-map 1:a '; done; }
tone="$work/tone-4s.m4a"
one="$work/one-stream.mp4"
many="$work/picture-999-sounds.mp4"
sounds="$work/sounds-1000.mp4"
[ -f "$tone" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=4 -c:a aac -b:a 32k "$tone"
[ -f "$one" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:d=4 -i "$tone" \
  -map 0:v -map 1:a -c:v libx264 -preset ultrafast -b:v 150k -c:a copy "$one"
# shellcheck disable=SC2046 # one -map per stream
[ -f "$many" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:d=4 -i "$tone" \
  -map 0:v $(maps 999) -c:v libx264 -preset ultrafast -b:v 150k -c:a copy "$many"
# shellcheck disable=SC2046
[ -f "$sounds" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=4 -i "$tone" $(maps 1000) -c:a copy "$sounds"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0 KD_NOUPDATE=1

# run FILE [SWITCH...]: one scripted run in a fresh home of a user who has accepted the agreement;
# prints its milliseconds and the dump's clip count.
run() {
  local t0 t1 files=()
  [ -z "$1" ] || files=("$1")
  shift
  rm -rf "${home:?}"/*
  mkdir -p "$home/config/Kordane" "$home/data" "$home/runtime"
  chmod 700 "$home/runtime"
  printf '[HKCU\\Software\\Kordane Cut]\n"eulaVer"=dword:00000001\n' >"$home/config/Kordane/registry.reg"
  t0=$(date +%s%N)
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
    KD_CUT_DUMP="$home/dump.txt" KD_CUT_QUIT=1 "$@" "$exe" "${files[@]}" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo "$(((t1 - t0) / 1000000)) $(sed -n 's/.*clips=\([0-9]*\).*/\1/p' "$home/dump.txt" | head -1)"
}

load() { cut -d' ' -f1 /proc/loadavg; }
# best NAME CLIPS FILE [SWITCH...]: the fastest of the runs as figure NAME; every run must have
# placed CLIPS clips.
best() {
  local name=$1 clips=$2 before value
  shift 2
  before=$(load)
  value=$(for _ in $(seq "$runs"); do run "$@"; done | while read -r ms placed; do
    [ "$placed" = "$clips" ] || { echo "place-many-streams.sh: $name placed ${placed:-no} clips" >&2; exit 1; }
    echo "$ms"
  done | sort -g | head -1)
  printf 'figure %s %s ms (load %s-%s)\n' "$name" "$value" "$before" "$(load)"
}
best place-one-stream-run-ms 1 "$one"
best place-999-sound-streams-run-ms 1 "$many"
best import-999-sound-streams-run-ms 0 "" KD_CUT_IMPORTONLY="$many"
best place-1000-sound-streams-run-ms 0 "$sounds"
