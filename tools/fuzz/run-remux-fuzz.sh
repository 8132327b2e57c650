#!/usr/bin/env bash
# A bounded run of the remux fuzz target (libFuzzer, clang, address and undefined-behaviour
# sanitizers). Builds it in build/remux-fuzz, seeds the corpus with tiny ffmpeg-made files, runs
# for SECONDS (default 120) and leaves any crashing input in build/remux-fuzz/findings.
#   usage: tools/fuzz/run-remux-fuzz.sh [SECONDS]
set -euo pipefail
seconds=${1:-120}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/remux-fuzz"
corpus="$build/corpus"
findings="$build/findings"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKD_FUZZ=ON -DKD_SANITIZE=ON -DKD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target remux-fuzz >/dev/null

mkdir -p "$corpus" "$findings"
if [ -z "$(ls -A "$corpus")" ]; then
  v="testsrc2=size=64x48:rate=10"
  a="sine=frequency=440:sample_rate=8000"
  ffmpeg -v error -y -f lavfi -i "$v" -f lavfi -i "$a" -t 1 -c:v libx264 -bf 2 -g 5 -c:a aac -shortest "$corpus/h264.mp4"
  ffmpeg -v error -y -i "$corpus/h264.mp4" -c copy -movflags +faststart "$corpus/faststart.mp4"
  ffmpeg -v error -y -f lavfi -i "$v" -t 1 -c:v libx265 -tag:v hvc1 -x265-params keyint=5:log-level=error "$corpus/hevc.mp4"
  ffmpeg -v error -y -i "$corpus/h264.mp4" -c copy -movflags frag_keyframe+empty_moov "$corpus/frag.mp4"
  ffmpeg -v error -y -f lavfi -i "$a" -t 1 -c:a aac "$corpus/sound.m4a"
fi

set +e
"$build/remux/remux-fuzz" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=262144 -artifact_prefix="$findings/" -print_final_stats=1 2>"$build/fuzz.log"
status=$?
set -e
tail -n 20 "$build/fuzz.log"
found=$(ls -A "$findings" | wc -l)
echo "figure remux-fuzz-seconds $seconds s"
echo "figure remux-fuzz-findings $found count"
exit $status
