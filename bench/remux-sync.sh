#!/usr/bin/env bash
# How far each joined piece's sound lands from its picture, for kordane-remux and for ffmpeg's
# concat demuxer with stream copy, on generated H.264 (B-frames) + AAC inputs. Not a test.
#   usage: bench/remux-sync.sh   (KD_BENCH_DIR chooses the work folder)
# Prints, per case, how far each piece's sound is from its picture in ms (by packet times, and
# by the onsets and ends of a decoded beep against a decoded flash) and the largest:
#   figure remux-{sync,beep,beep-end,beep-timed}-<case>-pieces <ms,ms,...> ms
#   figure remux-{sync,beep,beep-end,beep-timed}-<case>-max <ms> ms
# and for the beep clip joined 4 and 16 times, decoded whole (every frame played after the one
# before), the largest onset error and its growth from the second piece to the last:
#   figure remux-sync-max-ms-<case> <ms> ms
#   figure remux-sync-growth-ms-<case> <ms> ms
# The same for clips whose picture and sound start apart (gap cases): the picture 0.1 s after the
# sound (late-picture), the sound 46 ms after the picture (late-sound), and both in turn with
# ordinary clips (mixed: late picture, ordinary, late sound, ordinary); MP3 and AC-3 with the
# picture 0.1 s late; gaps longer than the sound before them (short-sound, late-600s).
set -euo pipefail
source "$(dirname "$0")/remux-common.sh"
work=${KD_BENCH_DIR:-$remux_build/work}/sync
mkdir -p "$work"
remux_build_release
echo "figure load-average-start $(cut -d' ' -f1 /proc/loadavg) count"

# Noise for the sound and a moving picture keep every packet of a file distinct.
make_clip() {  # make_clip FILE SECONDS
  [ -f "$1" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=30" \
    -f lavfi -i "anoisesrc=sample_rate=48000:amplitude=0.3:seed=3" -t "$2" \
    -c:v libx264 -bf 2 -g 30 -c:a aac -shortest "$1"
}

offsets() { python3 "$(dirname "$0")/remux_sync.py" packets "$@"; }
beeps() { python3 "$(dirname "$0")/remux_sync.py" beeps "$@"; }

ten="$work/ten.mp4"; two="$work/two.mp4"; beep="$work/flash-beep.mp4"
make_clip "$ten" 10
make_clip "$two" 2
# A 2 s clip whose first picture is white and the rest black, and whose sound is a 0.1 s beep
# from 0 s and silence after.
[ -f "$beep" ] || ffmpeg -v error -y \
  -f lavfi -i "color=c=black:size=320x240:rate=30:d=2,drawbox=enable='eq(n\,0)':t=fill:c=white" \
  -f lavfi -i "aevalsrc=if(lt(t\\,0.1)\\,0.5*sin(2*PI*1000*t)\\,0):s=48000:d=2" \
  -c:v libx264 -bf 2 -g 30 -c:a aac "$beep"
# The gap clips, and the ordinary clip copied the same way, so that all three carry the same
# decoder description (a stream copy rewrites its bit rates) and can be joined.
copied="$work/flash-beep-copied.mp4"
late_picture="$work/flash-beep-late-picture.mp4"; late_sound="$work/flash-beep-late-sound.mp4"
[ -f "$copied" ] || ffmpeg -v error -y -i "$beep" -c copy "$copied"
[ -f "$late_picture" ] || ffmpeg -v error -y -itsoffset 0.1 -i "$beep" -i "$beep" -map 0:v -map 1:a -c copy "$late_picture"
[ -f "$late_sound" ] || ffmpeg -v error -y -i "$beep" -itsoffset 0.046 -i "$beep" -map 0:v -map 1:a -c copy "$late_sound"

# join_beeps CASE N CLIP...: the clips in turn, N pieces, joined by us and by ffmpeg's concat.
join_beeps() {
  local case=$1 n=$2; shift 2
  local clips=("$@") ins="" i
  : >"$work/list.txt"
  for i in $(seq 0 $((n - 1))); do
    ins+="${clips[$((i % ${#clips[@]}))]}|"
    printf "file '%s'\n" "${clips[$((i % ${#clips[@]}))]}" >>"$work/list.txt"
  done
  "$remux_exe" concat --ins "${ins%|}" --out "$work/ours-beep.mp4" --overwrite 1 >/dev/null
  beeps "ours-$case" "$work/ours-beep.mp4" "${clips[@]}"
  ffmpeg -v error -y -f concat -safe 0 -i "$work/list.txt" -map 0 -c copy "$work/ff-beep.mp4"
  beeps "ffmpeg-$case" "$work/ff-beep.mp4" "${clips[@]}"
}
for n in 4 16; do
  join_beeps "concat$n" "$n" "$beep"
  join_beeps "late-picture-concat$n" "$n" "$late_picture"
  join_beeps "late-sound-concat$n" "$n" "$late_sound"
  join_beeps "mixed-concat$n" "$n" "$late_picture" "$copied" "$late_sound" "$copied"
done
# MP3 and AC-3 clips with their picture 0.1 s after their sound, and gaps longer than the sound
# before them: a 6 s picture with 1 s of sound, and a 603 s picture (one a second) whose 2 s of
# sound (8 kHz) start 600 s in.
for format in mp3:libmp3lame ac3:ac3; do
  name=${format%%:*}
  clip="$work/flash-beep-$name.mp4"; late="$work/flash-beep-$name-late-picture.mp4"
  [ -f "$clip" ] || ffmpeg -v error -y \
    -f lavfi -i "color=c=black:size=320x240:rate=30:d=2,drawbox=enable='eq(n\,0)':t=fill:c=white" \
    -f lavfi -i "aevalsrc=if(lt(t\\,0.1)\\,0.5*sin(2*PI*1000*t)\\,0):s=48000:d=2" \
    -c:v libx264 -bf 2 -g 30 -c:a "${format#*:}" "$clip"
  [ -f "$late" ] || ffmpeg -v error -y -itsoffset 0.1 -i "$clip" -i "$clip" -map 0:v -map 1:a -c copy "$late"
  join_beeps "$name-late-picture-concat4" 4 "$late"
done
short="$work/flash-beep-short-sound.mp4"
[ -f "$short" ] || ffmpeg -v error -y \
  -f lavfi -i "color=c=black:size=320x240:rate=30:d=6,drawbox=enable='eq(n\,0)':t=fill:c=white" \
  -f lavfi -i "aevalsrc=if(lt(t\\,0.1)\\,0.5*sin(2*PI*1000*t)\\,0):s=48000:d=1" \
  -c:v libx264 -bf 2 -g 30 -c:a aac "$short"
join_beeps "short-sound-concat3" 3 "$short"
late600="$work/flash-beep-600s-late.mp4"
if [ ! -f "$late600" ]; then
  ffmpeg -v error -y -f lavfi -i "color=c=black:size=64x48:rate=1:d=603,drawbox=enable='eq(n\,0)':t=fill:c=white" \
    -c:v libx264 -g 60 "$work/picture-603s.mp4"
  ffmpeg -v error -y -f lavfi -i "aevalsrc=if(lt(t\\,0.1)\\,0.5*sin(2*PI*1000*t)\\,0):s=8000:d=2" -c:a aac \
    "$work/beep-8k.m4a"
  ffmpeg -v error -y -i "$work/picture-603s.mp4" -itsoffset 600 -i "$work/beep-8k.m4a" -map 0:v -map 1:a -c copy \
    "$late600"
fi
join_beeps "late-600s-concat3" 3 "$late600"
for clip in ten two; do
  src="$work/$clip.mp4"
  "$remux_exe" concat --ins "$src|$src|$src|$src" --out "$work/ours-$clip.mp4" --overwrite 1 >/dev/null
  offsets "ours-concat4-$clip" "$work/ours-$clip.mp4" "$src"
  printf "file '%s'\n" "$src" "$src" "$src" "$src" >"$work/list.txt"
  ffmpeg -v error -y -f concat -safe 0 -i "$work/list.txt" -map 0 -c copy "$work/ff-$clip.mp4"
  offsets "ffmpeg-concat4-$clip" "$work/ff-$clip.mp4" "$src"
done
"$remux_exe" trim --in "$ten" --out "$work/ours-seg8.mp4" --overwrite 1 \
  --segments 0.3-0.5,1.3-1.5,2.3-2.5,3.3-3.5,4.3-5.5,6.3-6.5,7.3-7.5,8.3-8.5 >/dev/null
offsets "ours-segments8-ten" "$work/ours-seg8.mp4" "$ten"
echo "figure load-average-end $(cut -d' ' -f1 /proc/loadavg) count"
rm -f "$work"/ours-*.mp4 "$work"/ff-*.mp4 "$work/list.txt"
