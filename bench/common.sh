# Shared by the bench scripts: builds the release tree with the named targets.
# Usage: source bench/common.sh; bench_build TARGET...
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_dir="$bench_root/build/bench"

bench_build() {
  bash "$bench_root/scripts/install-deps.sh"
  cmake -S "$bench_root" -B "$bench_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKD_BUILD_TESTS=OFF -DKD_WERROR=OFF >/dev/null
  cmake --build "$bench_dir" -j "$(nproc)" --target "$@" >/dev/null
}
