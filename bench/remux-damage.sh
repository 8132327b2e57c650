#!/usr/bin/env bash
# What kordane-remux makes of small damaged files whose tables would make a run cost far more
# than the files hold, or write a file that plays other than its input: a picture shown for 349 s
# beside 16 and 100 tracks of five PCM samples, joined with itself (every track's gap asks for
# silence); a 1 MiB picture listed by 2000 chunks at one offset, trimmed; a clip whose picture
# track is listed again by 15 tracks of its own, trimmed; a 16-bit stereo PCM clip whose
# sample-size table says 1 byte, trimmed and joined with itself (the sound ffmpeg decodes from
# each, in bytes, beside the input's); an AAC clip whose first stts entry (all frames but the last)
# says 2^31 - 1 ticks, trimmed to 1 s; a 2 s clip with a composition offset of 2^31 and of -2^31,
# inspected and joined with itself; a clip whose sound sample description holds no entry,
# inspected and trimmed. Each run prints its JSON line, exit status, peak memory, wall and
# processor time and the bytes it wrote (remux_measure), with the load average. Not a test.
#   usage: bench/remux-damage.sh   (KD_BENCH_DIR chooses the work folder; KD_REMUX_EXE another program)
# Goals: every run ends with its JSON line, and no run writes more than its inputs hold but for
# silence within its bound; an output that is written decodes to the sound of its input.
set -euo pipefail
source "$(dirname "$0")/remux-common.sh"
remux_bench_start
out="$work/damage-out.mov"
# measure NAME ARGS...: one run of the program (remux_measure), then what it left at $out.
measure() {
  local name=$1
  shift
  remux_measure_into remux-damage "$name" "$out" "$remux_exe" "$@"
}

# decoded NAME FILE: the bytes of 16-bit sound ffmpeg decodes from FILE.
decoded() {
  echo "figure remux-damage-$1-decoded $(ffmpeg -v error -i "$2" -map 0:a -f s16le - | wc -c) bytes"
}

# seconds_of NAME FILE: how long ffprobe says FILE's sound and picture last.
seconds_of() {
  for kind in a v; do
    echo "figure remux-damage-$1-$kind-s $(ffprobe -v error -select_streams "$kind:0" -show_entries stream=duration \
      -of csv=p=0 "$2") s"
  done
}

ff() { ffmpeg -v error -y "$@"; }

# A picture of 349 s beside N tracks of five samples of 16-bit stereo PCM.
ff -f lavfi -i color=c=black:size=64x64:rate=1:d=1 -c:v libx264 -video_track_timescale 1000 "$work/damage-picture.mp4"
ff -f lavfi -i anullsrc=r=48000:cl=stereo -af atrim=end_sample=5 -c:a pcm_s16le "$work/damage-five.mov"
for n in 16 100; do
  maps=()
  for _ in $(seq "$n"); do maps+=(-map 1:a); done
  ff -i "$work/damage-picture.mp4" -i "$work/damage-five.mov" -map 0:v "${maps[@]}" -c copy \
    -video_track_timescale 1000 "$work/damage-tracks-$n-source.mov"
  python3 "$remux_tables" still "$work/damage-tracks-$n-source.mov" "$work/damage-tracks-$n.mov" 349000
  f="$work/damage-tracks-$n.mov"
  echo "figure remux-damage-tracks-$n-input $(stat -c %s "$f") bytes"
  measure "tracks-$n-concat" concat --ins "$f|$f" --out "$out" --overwrite 1
done

# One 1 MiB picture listed by 2000 chunks at one offset.
python3 "$remux_tables" repeat "$work/damage-chunks.mp4" 2000 1048576
echo "figure remux-damage-chunks-input $(stat -c %s "$work/damage-chunks.mp4") bytes"
measure chunks-trim trim --in "$work/damage-chunks.mp4" --out "$out" --overwrite 1

# A clip whose picture track is listed by 16 tracks.
ff -f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -g 25 "$work/damage-copies-source.mp4"
python3 "$remux_tables" copies "$work/damage-copies-source.mp4" "$work/damage-copies.mp4" 16
echo "figure remux-damage-copies-input $(stat -c %s "$work/damage-copies.mp4") bytes"
measure copies-trim trim --in "$work/damage-copies.mp4" --out "$out" --overwrite 1

# 16-bit stereo PCM whose fixed sample size says 1 byte.
ff -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i anoisesrc=sample_rate=48000:seed=5 -t 3.1 -ac 2 -c:v libx264 \
  -g 10 -c:a pcm_s16le "$work/damage-pcm-source.mov"
python3 "$remux_tables" pcmsize "$work/damage-pcm-source.mov" "$work/damage-pcm.mov" 1
f="$work/damage-pcm.mov"
decoded pcm-source "$work/damage-pcm-source.mov"
decoded pcm-input "$f"
measure pcm-trim trim --in "$f" --out "$out" --overwrite 1
[ -f "$out" ] && decoded pcm-trim "$out"
measure pcm-concat concat --ins "$f|$f" --out "$out" --overwrite 1
[ -f "$out" ] && decoded pcm-concat "$out"

# AAC whose first stts entry, all frames but the last, says 2^31 - 1 ticks.
ff -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i sine=sample_rate=8000 -t 2 -c:v libx264 -g 10 -c:a aac \
  "$work/damage-aac-source.mp4"
python3 "$remux_tables" delta "$work/damage-aac-source.mp4" "$work/damage-aac.mp4" soun 0 0x7FFFFFFF
measure aac-trim-1s trim --in "$work/damage-aac.mp4" --out "$out" --end 1 --overwrite 1
[ -f "$out" ] && seconds_of aac-trim-1s "$out"

# Composition offsets of 2^31 and -2^31 in a 2 s clip.
ff -f lavfi -i testsrc2=size=64x48:rate=20 -t 2 -c:v libx264 -bf 2 -g 20 "$work/damage-offset-source.mp4"
for value in 0x80000000 -0x80000000; do
  name=offset-plus
  [ "${value:0:1}" = - ] && name=offset-minus
  f="$work/damage-$name.mp4"
  python3 "$remux_tables" offset "$work/damage-offset-source.mp4" "$f" -1 "$value"
  measure "$name-inspect" inspect --in "$f"
  measure "$name-concat" concat --ins "$f|$f" --out "$out" --overwrite 1
done

# A sound sample description with no entry.
ff -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i sine=sample_rate=48000 -t 2 -c:v libx264 -g 10 -c:a aac \
  "$work/damage-stsd-source.mp4"
python3 "$remux_tables" nostsd "$work/damage-stsd-source.mp4" "$work/damage-stsd.mp4" soun
measure stsd-inspect inspect --in "$work/damage-stsd.mp4"
echo "run stsd-inspect-codecs: $("$remux_exe" inspect --in "$work/damage-stsd.mp4" | python3 -c '
import json, sys
print([t["codec"] for t in json.load(sys.stdin)["tracks"]])')"
measure stsd-trim trim --in "$work/damage-stsd.mp4" --out "$out" --overwrite 1
if [ -f "$out" ]; then
  echo "run stsd-trim-probe: $(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$out" 2>&1 | tr '\n' ' ')"
fi
rm -f "$out"
