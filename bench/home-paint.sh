#!/usr/bin/env bash
# The home page over a projects folder of 500 projects: building the project list (goal: under
# 500 ms), building the media list, and one paint of the projects view at 1920 x 1080 (goal: under
# 8 ms). Offscreen; medians of repeated runs.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_home_paint
QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0 LANG=C.UTF-8 "$bench_dir/bench/kd_home_paint"
