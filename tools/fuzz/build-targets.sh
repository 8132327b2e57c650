#!/usr/bin/env bash
# Configures BUILD as a fuzzing build of the project (clang with libFuzzer; no tests) and builds
# every fuzz target in it: the `fuzz-targets` target, which needs only the readers and the small
# libraries below them. Further arguments go to the configure: the fuzz runs add the sanitizers
# and an optimised build type; the test build's fuzz_build check leaves both out, which still
# fails the day a target no longer builds. FUZZ_BUILD_JOBS (default 4) sets the build's jobs.
#   usage: tools/fuzz/build-targets.sh BUILD [CMAKE_ARG...]
set -euo pipefail
build=${1:?usage: build-targets.sh BUILD [CMAKE_ARG...]}
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKD_FUZZ=ON \
  -DKD_BUILD_TESTS=OFF -DKD_WERROR=OFF "$@"
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-4}" --target fuzz-targets
