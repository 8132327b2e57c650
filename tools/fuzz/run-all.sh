#!/usr/bin/env bash
# Bounded runs of every fuzz target (libFuzzer, clang, address and undefined-behaviour
# sanitizers), each single-process, at most FUZZ_JOBS of them at once (default 2). Builds them in
# build/fuzz (tools/fuzz/build-targets.sh), seeds each empty corpus (the MP4 reader's with small
# ffmpeg-made files and tools/mp4_tables.py's rewrites of them, movie boxes that span several of
# the reader's windows among them; the others with files made by the tests' generators: the
# fuzz-seeds program of a test build, SEEDS_BUILD, default build/fuzz-seeds, configured here when
# missing), and runs
# each target for SECONDS (default 120): the first half as libFuzzer grows its inputs, the second
# with its length control off, so inputs of every size up to the longest (64 KiB, 256 KiB for
# whole MP4 files) are tried from the start. Any input that broke a rule, crashed, leaked, grew
# past 2 GiB or took over a second on its own (timed again once the runs have ended, alone) is left
# in build/fuzz/findings/TARGET. A finding is
# kept for good under tests/fuzz/regressions/TARGET, where the test suite replays it.
# Naming targets (remux project subrip manifest installer settings trash zip) runs only those.
#   usage: tools/fuzz/run-all.sh [SECONDS [TARGET...]]
set -euo pipefail
seconds=${1:-120}
shift || true
jobs=${FUZZ_JOBS:-2}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/fuzz"
seeds_build=${SEEDS_BUILD:-$root/build/fuzz-seeds}
runs=(remux project subrip manifest installer settings trash zip)
[ $# -eq 0 ] || runs=("$@")

"$root/tools/fuzz/build-targets.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKD_SANITIZE=ON >/dev/null

seeds="$build/seeds"
if [ ! -f "$seeds/installer-anchors.pem" ]; then
  if [ ! -f "$seeds_build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$seeds_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKD_BUILD_TESTS=ON -DKD_WERROR=OFF >/dev/null
  fi
  cmake --build "$seeds_build" -j4 --target fuzz-seeds >/dev/null
  rm -rf "$seeds"
  ASAN_OPTIONS=detect_leaks=0 "$seeds_build/tests/fuzz/fuzz-seeds" "$seeds"
fi
if [ ! -f "$seeds/remux/pcm-only.mov" ]; then
  mkdir -p "$seeds/remux"
  v="testsrc2=size=64x48:rate=10"
  a="sine=frequency=440:sample_rate=8000"
  ffmpeg -v error -y -f lavfi -i "$v" -f lavfi -i "$a" -t 1 -c:v libx264 -bf 2 -g 5 -c:a aac -shortest "$seeds/remux/h264.mp4"
  ffmpeg -v error -y -i "$seeds/remux/h264.mp4" -c copy -movflags +faststart "$seeds/remux/faststart.mp4"
  ffmpeg -v error -y -f lavfi -i "$v" -t 1 -c:v libx265 -tag:v hvc1 -x265-params keyint=5:log-level=error "$seeds/remux/hevc.mp4"
  ffmpeg -v error -y -i "$seeds/remux/h264.mp4" -c copy -movflags frag_keyframe+empty_moov "$seeds/remux/frag.mp4"
  ffmpeg -v error -y -f lavfi -i "$a" -t 1 -c:a aac "$seeds/remux/sound.m4a"
  # Close to the longest input of the MP4 runs: many samples, sample tables of some size.
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=96x64:rate=25" -f lavfi -i "$a" -t 8 -c:v libx264 -bf 2 -g 12 \
    -c:a aac -shortest "$seeds/remux/long.mp4"
  # Plain PCM, held as runs of samples: beside pictures, and alone.
  ffmpeg -v error -y -f lavfi -i "$v" -f lavfi -i "$a" -t 1 -c:v libx264 -g 5 -c:a pcm_s16le "$seeds/remux/pcm.mov"
  ffmpeg -v error -y -f lavfi -i "$a" -t 1 -ac 2 -c:a pcm_u8 "$seeds/remux/pcm-only.mov"
fi
if [ ! -f "$seeds/remux/pcm-small-chunks.mov" ]; then
  # Sound that ends before its picture, so that joining a file with itself (as the target does)
  # fills the gap with silence made in the file's own format: MP3 and AC-3 frames made from the
  # header of the track's first frame, and PCM.
  pictures="testsrc2=size=64x48:rate=10"
  for codec in libmp3lame ac3 pcm_s16le; do
    container=mp4 rate=48000
    [ "$codec" = pcm_s16le ] && container=mov rate=8000
    ffmpeg -v error -y -f lavfi -i "$pictures" -f lavfi -i "sine=frequency=440:sample_rate=$rate" -t 1 -c:v libx264 \
      -g 5 -c:a "$codec" "$seeds/remux/gap-source.$container"
    ffmpeg -v error -y -itsoffset 0.2 -i "$seeds/remux/gap-source.$container" -i "$seeds/remux/gap-source.$container" \
      -map 0:v -map 1:a -c copy "$seeds/remux/gap-$codec.$container"
    rm "$seeds/remux/gap-source.$container"
  done
  # Plain PCM as other writers store it: with a sync-sample table, and a few samples a chunk.
  python3 "$root/tools/mp4_tables.py" sync "$seeds/remux/pcm.mov" "$seeds/remux/pcm-sync-table.mov" 100
  python3 "$root/tools/mp4_tables.py" chunks "$seeds/remux/pcm.mov" "$seeds/remux/pcm-small-chunks.mov" 16
fi
if [ ! -f "$seeds/remux/stsd-empty.mp4" ]; then
  # Damage whose cost or result followed what the tables claim: the same bytes listed by many
  # chunks and by several tracks, PCM whose size table disagrees with its description, an AAC stts
  # entry that damages all frames but the last, a composition offset of 2^31, a sample description
  # without an entry, and a still picture beside eight tracks of five PCM samples (each track's
  # gap asks for silence).
  tables="$root/tools/mp4_tables.py"
  python3 "$tables" repeat "$seeds/remux/repeated-chunks.mp4" 64 512
  python3 "$tables" copies "$seeds/remux/h264.mp4" "$seeds/remux/picture-copies.mp4" 4
  python3 "$tables" pcmsize "$seeds/remux/pcm.mov" "$seeds/remux/pcm-size-1.mov" 1
  python3 "$tables" delta "$seeds/remux/h264.mp4" "$seeds/remux/aac-first-entry.mp4" soun 0 0x7FFFFFFF
  python3 "$tables" offset "$seeds/remux/h264.mp4" "$seeds/remux/offset-far.mp4" -1 0x80000000
  ffmpeg -v error -y -f lavfi -i color=c=black:size=64x64:rate=1:d=1 -c:v libx264 -video_track_timescale 1000 \
    "$seeds/remux/tracks-picture.mp4"
  ffmpeg -v error -y -f lavfi -i anullsrc=r=48000:cl=stereo -af atrim=end_sample=5 -c:a pcm_s16le "$seeds/remux/tracks-five.mov"
  maps=()
  for _ in 1 2 3 4 5 6 7 8; do maps+=(-map 1:a); done
  ffmpeg -v error -y -i "$seeds/remux/tracks-picture.mp4" -i "$seeds/remux/tracks-five.mov" -map 0:v "${maps[@]}" -c copy \
    -video_track_timescale 1000 "$seeds/remux/tracks-source.mov"
  python3 "$tables" still "$seeds/remux/tracks-source.mov" "$seeds/remux/still-beside-eight-tracks.mov" 349000
  rm "$seeds/remux/tracks-picture.mp4" "$seeds/remux/tracks-five.mov" "$seeds/remux/tracks-source.mov"
  python3 "$tables" nostsd "$seeds/remux/h264.mp4" "$seeds/remux/stsd-empty.mp4" soun
fi
if [ ! -f "$seeds/remux/windows-end-field.mp4" ]; then
  # Movie boxes of two and three of the reader's 64 KiB windows, within the longest input of the
  # MP4 runs, each after its media data: across the first window's edge a 64-bit box size (shift
  # 3), the header of a box with one (12) and that of a plain box (20), and edit-list entries
  # across the second's; a box that ends past the window it starts in; and a last box whose fields
  # would lie past the end of the movie box.
  tables="$root/tools/mp4_tables.py"
  python3 "$tables" windows "$seeds/remux/h264.mp4" "$seeds/remux/windows-large.mp4" 6000 0 large
  for shifted in "3 6100" "12 7700" "20 9300"; do
    set -- $shifted
    python3 "$tables" windows "$seeds/remux/h264.mp4" "$seeds/remux/windows-$1.mp4" "$2" "$1"
  done
  python3 "$tables" endfield "$seeds/remux/windows-large.mp4" "$seeds/remux/windows-end-field.mp4"
fi

program_of() { if [ "$1" = remux ]; then echo "$build/remux/remux-fuzz"; else echo "$build/tools/fuzz/$1-fuzz"; fi; }
max_len_of() { if [ "$1" = remux ]; then echo 262144; else echo 65536; fi; }

# One libFuzzer run of target $1 over its corpus for $2 seconds, logging to $3, with the extra
# options that follow.
fuzz() {
  local t=$1 time=$2 log=$3
  shift 3
  KD_FUZZ_ANCHORS="$seeds/installer-anchors.pem" "$(program_of "$t")" "$build/corpus/$t" \
    -max_total_time="$time" -timeout=10 -report_slow_units=1 -max_len="$(max_len_of "$t")" -rss_limit_mb=2048 \
    -malloc_limit_mb=2048 -artifact_prefix="$build/findings/$t/" -print_final_stats=1 "$@" >"$log" 2>&1 || true
}

run_target() {
  local t=$1 corpus="$build/corpus/$1" half=$((seconds / 2))
  mkdir -p "$corpus" "$build/findings/$1"
  # Seeds added since the corpus was made join it.
  local seed
  for seed in "$seeds/$t"/*; do
    [ -e "$corpus/$(basename "$seed")" ] || cp "$seed" "$corpus/"
  done
  fuzz "$t" "$half" "$build/$t.log"
  fuzz "$t" $((seconds - half)) "$build/$t-large.log" -len_control=0
}

# An input counts as a hang when it takes over a second on its own. The machine is shared, and the
# targets run side by side, so an input reported slow or timed out during the runs is timed again
# once every run has ended, one input at a time, three times, and kept as a finding only when even
# its fastest run took longer; the others go to findings/TARGET/not-slow.
retime_slow() {
  local t=$1 findings="$build/findings/$1" input best ms
  for input in "$findings"/slow-unit-* "$findings"/timeout-*; do
    [ -f "$input" ] || continue
    best=
    for _ in 1 2 3; do
      ms=$(KD_FUZZ_ANCHORS="$seeds/installer-anchors.pem" timeout 60 "$(program_of "$t")" "$input" 2>&1 |
        sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p')
      ms=${ms:-60000}
      if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    if [ "$best" -le 1000 ]; then mkdir -p "$findings/not-slow"; mv "$input" "$findings/not-slow/"; fi
  done
}

running=0
for t in "${runs[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait || true
for t in "${runs[@]}"; do retime_slow "$t"; done

load() { cut -d' ' -f1-3 /proc/loadavg; }
stat_of() { sed -n "s/^stat::$2: *//p" "$1" | tail -n 1; }
coverage_of() { grep -o 'cov: [0-9]*' "$1" | tail -n 1 | cut -d' ' -f2; }
total=0
for t in "${runs[@]}"; do
  findings="$build/findings/$t"
  found=$(find "$findings" -maxdepth 1 -type f 2>/dev/null | wc -l)
  total=$((total + found))
  growing=$(stat_of "$build/$t.log" number_of_executed_units)
  large=$(stat_of "$build/$t-large.log" number_of_executed_units)
  execs=$((${growing:-0} + ${large:-0}))
  largest=$(find "$build/corpus/$t" -type f -printf '%s\n' | sort -n | tail -n 1)
  echo "figure fuzz-$t-runs $execs count (load $(load))"
  echo "figure fuzz-$t-coverage $(coverage_of "$build/$t-large.log") edges (load $(load))"
  echo "figure fuzz-$t-largest-input ${largest:-0} bytes (load $(load))"
  echo "figure fuzz-$t-findings $found count (load $(load))"
done
[ "$total" -eq 0 ]
