#!/usr/bin/env bash
# `make run` without a display while the same user has an editor open: the scripted demo of
# scripts/run-editor.sh runs in a runtime folder of its own, so it is not handed to that editor; it
# exports its MP4 and ends with 0, and the open editor keeps running.
# usage: run_editor_test.sh PROGRAM
set -uo pipefail
program=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/kd-run-editor.XXXXXX")
first=
cleanup() {
  [ -n "$first" ] && kill "$first" 2>/dev/null && wait "$first" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/tmp"
mkdir -m 700 "$root/run"

# The user's open editor, in the user's runtime folder.
env HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/run" \
  QT_QPA_PLATFORM=offscreen "$program" >/dev/null 2>&1 &
first=$!
for _ in $(seq 1200); do
  [ -S "$root/run/kordane/Kordane.Cut.Singleton.sock" ] && break
  sleep 0.1
done
[ -S "$root/run/kordane/Kordane.Cut.Singleton.sock" ] || { echo "FAIL: the open editor did not start"; exit 1; }

output=$(env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$root/run" TMPDIR="$root/tmp" \
  bash "$(dirname "$0")/../../scripts/run-editor.sh" "$program" 2>&1)
status=$?
echo "$output"
failed=0
[ "$status" -eq 0 ] || { echo "FAIL: run-editor.sh ended with $status"; failed=1; }
grep -q "^run-editor: exported MP4: " <<<"$output" || { echo "FAIL: no MP4 was exported"; failed=1; }
kill -0 "$first" 2>/dev/null || { echo "FAIL: the open editor ended"; failed=1; }
exit "$failed"
