#!/usr/bin/env bash
# Speed of the sound side, on media made here by ffmpeg: the mixer's milliseconds per second of a
# 10-track timeline (AAC sources, 8 s blocks as in playback), one 8 s block of the 10-minute file
# at 1.5 times its speed (time and peak memory growth), filmstrip thumbnails per second
# (640x360 H.264) and waveform audio-seconds decoded per second (10 minutes of AAC).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_sound_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" -ac 2 -c:a aac -b:a 128k "$work/clip.m4a"
ffmpeg -v error -f lavfi -i "testsrc2=size=640x360:rate=30:duration=20" -c:v libx264 -preset veryfast -g 60 \
  -pix_fmt yuv420p "$work/video.mp4"
ffmpeg -v error -f lavfi -i "sine=frequency=300:sample_rate=48000:duration=600" -ac 2 -c:a aac -b:a 128k "$work/long.m4a"
"$bench_dir/media/kd_sound_bench" mixer "$work/clip.m4a"
"$bench_dir/media/kd_sound_bench" stretch "$work/long.m4a"
"$bench_dir/media/kd_sound_bench" thumbs "$work/video.mp4"
"$bench_dir/media/kd_sound_bench" wave "$work/long.m4a"
