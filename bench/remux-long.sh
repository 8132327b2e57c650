#!/usr/bin/env bash
# What kordane-remux spends on long recordings and on many pieces. Recordings of 10 and 24 hours
# shaped as a camera writes them (60 fps H.264 with a keyframe every 2 s and B-frames, AAC at
# 48 kHz, interleaved sample by sample), their sample bytes a few each (tools/mp4_tables.py
# recording), joined with themselves and trimmed, and one of 42 hours trimmed whole; a file of 16
# million one-byte pictures inspected, trimmed and joined with itself; 200 pieces of 0.1 s from a 5 MB file of 5 million samples and
# 1000 one-second pieces of the 10-hour recording (`trim --segments`); and a file of stereo PCM
# whose sound starts 20 minutes in, listing every 100th sample as a sync sample, joined four times.
# Each run prints its JSON line (lists given as their lengths), exit code, peak memory, wall and
# processor time and bytes written. Not a test.
#   usage: bench/remux-long.sh   (KD_BENCH_DIR chooses the work folder; KD_REMUX_EXE another program)
# Goals: the 24-hour recording joined with itself and trimmed within the memory ceiling (1 GiB);
# inspect's "editable" as trim and concat find the file; the time of many pieces following what
# they write, not pieces times the file; the PCM joins as large as their sound.
set -euo pipefail
source "$(dirname "$0")/remux-common.sh"
remux_bench_start
out="$work/long-out.mp4"
measure() { remux_measure remux-long "$@"; rm -f "$out"; }

template="$work/long-template.mp4"
[ -f "$template" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=60" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 2 -c:v libx264 -preset ultrafast -bf 2 -g 120 \
  -c:a aac -ac 2 "$template"
for hours in 10 24; do
  rec="$work/long-recording-${hours}h.mp4"
  [ -f "$rec" ] || python3 "$remux_tables" recording "$template" "$rec" $((hours * 3600))
  measure "${hours}h-inspect" "$remux_exe" inspect --in "$rec"
  measure "${hours}h-concat" "$remux_exe" concat --ins "$rec|$rec" --out "$out" --overwrite 1
  measure "${hours}h-trim" "$remux_exe" trim --in "$rec" --start 1800 --end $((hours * 3600 - 1800)) --out "$out" --overwrite 1
done

# The longest recording whose whole trim has stayed within the memory ceiling.
rec="$work/long-recording-42h.mp4"
[ -f "$rec" ] || python3 "$remux_tables" recording "$template" "$rec" $((42 * 3600))
measure 42h-trim-whole "$remux_exe" trim --in "$rec" --out "$out" --overwrite 1

many="$work/long-16000000-samples.mp4"
[ -f "$many" ] || python3 "$remux_tables" sparse "$many" 16000000
measure 16m-samples-inspect "$remux_exe" inspect --in "$many"
measure 16m-samples-trim "$remux_exe" trim --in "$many" --out "$out" --overwrite 1
measure 16m-samples-concat "$remux_exe" concat --ins "$many|$many" --out "$out" --overwrite 1

five="$work/long-5000000-samples.mp4"
[ -f "$five" ] || python3 "$remux_tables" sparse "$five" 5000000
pieces=$(python3 -c 'print(",".join("%d-%.1f" % (i * 1000, i * 1000 + 0.1) for i in range(200)))')
measure 200-pieces-of-5m-samples "$remux_exe" trim --in "$five" --segments "$pieces" --out "$out" --overwrite 1
pieces=$(python3 -c 'print(",".join("%d-%d" % (i * 36, i * 36 + 1) for i in range(1000)))')
measure 1000-pieces-of-10h "$remux_exe" trim --in "$work/long-recording-10h.mp4" --segments "$pieces" --out "$out" --overwrite 1

gap="$work/long-pcm-gap-stereo-stss.mov"
if [ ! -f "$gap" ]; then
  ffmpeg -v error -y -f lavfi -i "color=c=black:size=64x48:rate=1:d=1203" -c:v libx264 -g 60 "$work/long-picture.mp4"
  ffmpeg -v error -y -f lavfi -i "sine=frequency=1000:sample_rate=48000:d=2" -ac 2 -c:a pcm_s16le "$work/long-beep.mov"
  ffmpeg -v error -y -i "$work/long-picture.mp4" -itsoffset 1200 -i "$work/long-beep.mov" -map 0:v -map 1:a -c copy \
    "$work/long-pcm-gap.mov"
  python3 "$remux_tables" sync "$work/long-pcm-gap.mov" "$gap" 100
fi
measure pcm-gap-stss-concat-4 "$remux_exe" concat --ins "$gap|$gap|$gap|$gap" --out "$out" --overwrite 1
