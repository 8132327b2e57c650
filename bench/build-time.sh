#!/usr/bin/env bash
# Where the test configuration's build time and test time go (bench/build_time.py reads the logs):
#   figure build-wall-min, build-step-cpu-min and the processor minutes of compiles, links and
#   archives; build-repeated-compile-cpu-min (sources compiled into more than one target); the
#   targets, objects and links that cost most; then each test's seconds and the tests registered
#   several times added up. The load average is printed beside every figure: the mean and peak of
#   samples taken while the phase ran, else the load at the time of the report.
#
#   usage: bench/build-time.sh [--build] [--test] [BUILD_DIR]
#     --build  configure BUILD_DIR afresh as `make test` does and build it without a compiler
#              cache (CCACHE_DISABLE=1), pinned to the processors of KD_BENCH_CPUS (default 0,1)
#              with one job per processor
#     --test   run every test of BUILD_DIR through scripts/run-tests.sh on the same processors
#   Without them only the logs are read: BUILD_DIR/.ninja_log and BUILD_DIR/build-time-tests.log
#   (the output of run-tests.sh, or any file named by KD_BENCH_TESTS_LOG). BUILD_DIR defaults to
#   build/build-time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
do_build=0
do_test=0
build_dir=
for arg in "$@"; do
  case "$arg" in
    --build) do_build=1 ;;
    --test) do_test=1 ;;
    -*) echo "usage: bench/build-time.sh [--build] [--test] [BUILD_DIR]" >&2; exit 2 ;;
    *) build_dir=$arg ;;
  esac
done
build_dir=${build_dir:-$root/build/build-time}
cpus=${KD_BENCH_CPUS:-0,1}
jobs=$(taskset -c "$cpus" nproc)
tests_log=${KD_BENCH_TESTS_LOG:-$build_dir/build-time-tests.log}

# Samples /proc/loadavg every 5 s into FILE until the sampler is stopped.
sample_load() {
  : >"$1"
  while true; do
    cut -d' ' -f1-3 /proc/loadavg >>"$1"
    sleep 5
  done
}
sampler=
stop_sampler() {
  if [ -n "$sampler" ]; then
    kill "$sampler" 2>/dev/null || true
    wait "$sampler" 2>/dev/null || true
    sampler=
  fi
}
trap stop_sampler EXIT

if [ "$do_build" = 1 ]; then
  bash "$root/scripts/install-deps.sh"
  rm -rf "$build_dir"
  sample_load "$build_dir.load-build" &
  sampler=$!
  started=$(date +%s)
  CCACHE_DISABLE=1 taskset -c "$cpus" cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKD_SANITIZE=ON -DKD_BUILD_TESTS=ON -DKD_TESTS_ONE_BY_ONE=OFF >/dev/null
  CCACHE_DISABLE=1 taskset -c "$cpus" cmake --build "$build_dir" -j "$jobs" >/dev/null
  ended=$(date +%s)
  stop_sampler
  mv "$build_dir.load-build" "$build_dir/build-time-load-build.txt"
  echo "configure and build on processors $cpus, $jobs jobs, no compiler cache: $(( (ended - started) / 60 )) min $(( (ended - started) % 60 )) s"
fi

if [ "$do_test" = 1 ]; then
  sample_load "$build_dir/build-time-load-tests.txt" &
  sampler=$!
  CTEST_JOBS=$jobs taskset -c "$cpus" bash "$root/scripts/run-tests.sh" "$build_dir" >"$tests_log" 2>&1 || true
  stop_sampler
  tail -n 4 "$tests_log"
fi

args=()
[ -f "$build_dir/.ninja_log" ] && args+=(--ninja-log "$build_dir/.ninja_log" --build-load "$build_dir/build-time-load-build.txt")
[ -f "$tests_log" ] && args+=(--tests-log "$tests_log" --tests-load "$build_dir/build-time-load-tests.txt")
if [ ${#args[@]} -eq 0 ]; then
  echo "build-time: nothing to read in $build_dir (build it with --build, run its tests with --test)" >&2
  exit 1
fi
python3 "$root/bench/build_time.py" "${args[@]}"
