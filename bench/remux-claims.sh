#!/usr/bin/env bash
# What kordane-remux spends on files whose headers claim more than they hold. A 6 KB file of one
# picture and ten seconds of quiet AAC, the picture lasting 2^K ms (every header agreeing), joined
# with itself: the second piece's sound follows 2^K ms of silence. Up to what silence may add to an
# output (64 MiB here) the join is done, and its time follows the bytes it writes; past it the join
# is refused at once. Then files of N one-byte pictures in one chunk, their bytes sparse: inspected
# and joined with themselves, done within the run's memory ceiling or refused before the records
# are made. Each run prints its JSON line (cut short), exit code, peak memory and time. Not a test.
#   usage: bench/remux-claims.sh   (KD_BENCH_DIR chooses the work folder)
# Goals: every run under 1 GiB and ending with its JSON line; seconds per MB written about the
# same for every accepted join; the refusals in well under a second.
set -euo pipefail
source "$(dirname "$0")/remux-common.sh"
remux_bench_start
measure() { remux_measure remux-claims "$@"; }

source_clip="$work/claims-still-source.mov"
if [ ! -f "$source_clip" ]; then
  ffmpeg -v error -y -f lavfi -i color=c=black:size=64x48:rate=1:d=1 -f lavfi -i anullsrc=r=44100:cl=stereo \
    -t 9.98 -c:v libx264 -c:a aac -video_track_timescale 1000 "$source_clip"
fi
for k in 20 22 24 26 27 28 31; do
  still="$work/claims-still-2e$k.mov"
  python3 "$remux_tables" still "$source_clip" "$still" $((1 << k))
  measure "still-2e$k-concat" "$remux_exe" concat --ins "$still|$still" --out "$work/claims-out.mov" --overwrite 1
  rm -f "$work/claims-out.mov"
done

for n in 5000000 50000000; do
  many="$work/claims-$n-samples.mp4"
  [ -f "$many" ] || python3 "$remux_tables" sparse "$many" "$n"
  measure "$n-samples-inspect" "$remux_exe" inspect --in "$many"
  measure "$n-samples-concat" "$remux_exe" concat --ins "$many|$many" --out "$work/claims-out.mp4" --overwrite 1
  rm -f "$work/claims-out.mp4"
done
