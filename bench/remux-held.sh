#!/usr/bin/env bash
# What kordane-remux holds of an input's tables, and what it says of files whose tables point
# where no job can copy from or whose headers no player reads: a 10 s picture beside a subtitle
# track whose sample-size table lists 530 million and 200 million sizes (a movie box of 2.12 GB and
# of 800 MB, its zeros a hole in the file), trimmed whole; a clip whose last picture chunk runs a
# byte past the end of the file, inspected and joined with itself; a clip whose PCM sound's first
# chunk is its picture's, and one whose picture track is listed 64 times over the same bytes,
# trimmed; a clip whose picture sample description claims 2^32 - 1 entries, trimmed; a clip whose
# movie timescale is 2^32 - 1, trimmed to 0.2 s. Each run prints its JSON line, exit status, peak
# memory, wall and processor time and the bytes it wrote (remux_measure), with the load average,
# and ffprobe's word on what it wrote. Not a test.
#   usage: bench/remux-held.sh   (KD_BENCH_DIR chooses the work folder; KD_REMUX_EXE another program)
# Goals: memory within the ceiling (1 GiB) but for the copy buffer and the program, however large
# the tables of a dropped track; inspect's "editable" as trim and concat find the file; no "ok"
# for an output ffprobe refuses or reads at another length.
set -euo pipefail
source "$(dirname "$0")/remux-common.sh"
remux_bench_start
out="$work/held-out.mp4"

# measure NAME ARGS...: one run of the program (remux_measure), then what it left at $out and
# ffprobe's word on it.
measure() {
  local name=$1
  shift
  remux_measure_into remux-held "$name" "$out" "$remux_exe" "$@"
  if [ -f "$out" ]; then
    local word
    word=$({ ffprobe -v error -show_entries format=duration -of csv=p=0 "$out" 2>&1 || true; } | tr '\n' ' ')
    echo "run $name-probe: duration ${word:-none}"
  fi
  rm -f "$out"
}

ff() { ffmpeg -v error -y "$@"; }

# A 10 s picture beside a subtitle track of SAMPLES sizes.
ff -f lavfi -i testsrc2=size=320x240:rate=25 -t 10 -c:v libx264 -g 25 "$work/held-picture.mp4"
for samples in 530000000 200000000; do
  f="$work/held-text-$samples.mp4"
  [ -f "$f" ] || python3 "$remux_tables" text "$work/held-picture.mp4" "$f" "$samples"
  echo "figure remux-held-text-$samples-input $(stat -c %s "$f") bytes"
  measure "text-$samples-trim" trim --in "$f" --out "$out" --overwrite 1
done
rm -f "$work"/held-text-*.mp4

# A 4 s H.264 and AAC clip, damaged three ways.
ff -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 4 -c:v libx264 -bf 2 -g 25 \
  -c:a aac "$work/held-clip.mp4"
python3 "$remux_tables" pastend "$work/held-clip.mp4" "$work/held-past-end.mp4" vide 1
f="$work/held-past-end.mp4"
measure past-end-inspect inspect --in "$f"
measure past-end-concat concat --ins "$f|$f" --out "$out" --overwrite 1
python3 "$remux_tables" stsdcount "$work/held-clip.mp4" "$work/held-stsd.mp4" vide 0xFFFFFFFF
measure stsd-count-trim trim --in "$work/held-stsd.mp4" --out "$out" --overwrite 1
python3 "$remux_tables" timescale "$work/held-clip.mp4" "$work/held-timescale.mp4" 0xFFFFFFFF
measure timescale-trim-0.2s trim --in "$work/held-timescale.mp4" --out "$out" --end 0.2 --overwrite 1

# PCM sound whose first chunk is the picture's first chunk.
ff -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 4 -c:v libx264 -g 25 \
  -c:a pcm_s16le "$work/held-pcm.mov"
python3 "$remux_tables" share "$work/held-pcm.mov" "$work/held-shared.mov"
measure shared-chunk-trim trim --in "$work/held-shared.mov" --out "$out" --overwrite 1

# One picture of 64x48 listed by 64 tracks, beside PCM stored a sample a chunk (a movie box large
# enough that the tracks' bytes together still fit the file).
ff -f lavfi -i color=c=black:size=64x48:rate=1:d=1 -f lavfi -i sine=sample_rate=48000 -t 2 -c:v libx264 \
  -c:a pcm_s16le "$work/held-small.mov"
python3 "$remux_tables" chunks "$work/held-small.mov" "$work/held-small-chunks.mov" 1
python3 "$remux_tables" copies "$work/held-small-chunks.mov" "$work/held-copies.mov" 64
measure copies-64-trim trim --in "$work/held-copies.mov" --out "$out" --overwrite 1
