#!/usr/bin/env bash
# A bounded run of the MP4 reader's fuzz target alone: run-all.sh with that one target.
#   usage: tools/fuzz/run-remux-fuzz.sh [SECONDS]
exec "$(dirname "$0")/run-all.sh" "${1:-120}" remux
