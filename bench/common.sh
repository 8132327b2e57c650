# Shared by the bench scripts: builds the release tree with the named targets.
# Usage: source bench/common.sh; bench_build TARGET...
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_dir="$bench_root/build/bench"

bench_build() {
  bash "$bench_root/scripts/install-deps.sh"
  cmake -S "$bench_root" -B "$bench_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKD_BUILD_TESTS=OFF -DKD_WERROR=OFF >/dev/null
  cmake --build "$bench_dir" -j "$(nproc)" --target "$@" >/dev/null
}

# A 20-second 1920 x 1080 H.264 clip with AAC sound and a key frame every 2 s, made once at PATH.
# Usage: bench_clip_1080p PATH
bench_clip_1080p() {
  [ -f "$1" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=20 \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" -c:v libx264 -preset veryfast -g 60 \
    -pix_fmt yuv420p -c:a aac -shortest "$1"
}
