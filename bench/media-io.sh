#!/usr/bin/env bash
# Media layer speed against the ffmpeg command on the same work and the same cores:
#   decode    1080p H.264 to BGRA frames           (ffmpeg: -f rawvideo -pix_fmt bgra to /dev/null)
#   transcode 1080p H.264 -> BGRA -> x264 veryfast (ffmpeg: the same encode from the same file)
#   sound     60 s of AAC to 48 kHz 16-bit stereo
#   probe     probe and poster frame of one file
# usage: bench/media-io.sh   (KD_BENCH_DIR chooses the work folder)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_media_io
exe="$bench_dir/bench/kd_media_io"
work=${KD_BENCH_DIR:-$bench_dir/media-work}
mkdir -p "$work"
src="$work/src-1080p.mp4"
aac="$work/sound-60s.m4a"
[ -f "$src" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 "$src"
[ -f "$aac" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
  -ac 2 -c:a aac -b:a 128k "$aac"

now() { date +%s.%N; }
value() { awk -v k="$1" '$1 == k { print $2 }'; }

# Best of three for each side keeps one slow run from deciding the figure; the two sides take
# turns, so both meet the same load on a shared machine.
best() { sort -g | head -1; }
seconds() { local t0 t1; t0=$(now); "$@"; t1=$(now); echo "$t1 - $t0" | bc -l; }

bitrate=8000000
runs=$(mktemp -d)
trap 'rm -rf "$runs"' EXIT
for i in 1 2 3; do
  "$exe" decode "$src" | value decode-seconds >>"$runs/ours-decode"
  seconds ffmpeg -nostdin -loglevel error -i "$src" -f rawvideo -pix_fmt bgra -y /dev/null >>"$runs/ff-decode"
done
for i in 1 2 3; do
  "$exe" transcode "$src" "$work/ours.mp4" "$bitrate" | value transcode-seconds >>"$runs/ours-tx"
  seconds ffmpeg -nostdin -loglevel error -y -i "$src" -vf format=bgra,format=yuv420p -c:v libx264 -preset veryfast \
    -profile:v high -b:v "$bitrate" -g 60 -an "$work/ffmpeg.mp4" >>"$runs/ff-tx"
done
ours_decode=$(best <"$runs/ours-decode")
ff_decode=$(best <"$runs/ff-decode")
ours_tx=$(best <"$runs/ours-tx")
ff_tx=$(best <"$runs/ff-tx")
frames=$("$exe" decode "$src" | value decode-frames)

sound=$("$exe" sound "$aac")
pcm_s=$(echo "$sound" | value pcm-seconds)
pcm_audio=$(echo "$sound" | value pcm-audio-seconds)
probe=$("$exe" probe "$src")

printf 'figure media-decode-1080p-fps %.1f fps\n' "$(echo "$frames / $ours_decode" | bc -l)"
printf 'ratio media-decode-vs-ffmpeg %.2f\n' "$(echo "$ff_decode / $ours_decode" | bc -l)"
printf 'figure media-transcode-1080p-fps %.1f fps\n' "$(echo "$frames / $ours_tx" | bc -l)"
printf 'ratio media-transcode-vs-ffmpeg %.2f\n' "$(echo "$ff_tx / $ours_tx" | bc -l)"
printf 'figure media-pcm-decode-speed %.0f x-realtime\n' "$(echo "$pcm_audio / $pcm_s" | bc -l)"
printf 'figure media-probe-ms %s ms\n' "$(echo "$probe" | value probe-ms)"
printf 'figure media-poster-ms %s ms\n' "$(echo "$probe" | value poster-ms)"
