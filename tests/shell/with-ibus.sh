#!/usr/bin/env bash
# Runs a program with a real input method, as a Korean user's desktop has one: a private D-Bus
# session, an ibus daemon of its own with the Hangul engine selected, and Qt told to use it.
# Exits 77 (the test is skipped) with the reason when ibus cannot start here.
#   usage: with-ibus.sh PROGRAM [ARGS...]   (on an X display)
set -uo pipefail

skip() {
  echo "SKIPPED: ibus cannot start: $*"
  exit 77
}

if [ "${1:-}" != "--inside-session" ]; then
  command -v dbus-run-session >/dev/null || skip "dbus-run-session is missing (package dbus-bin)"
  command -v ibus-daemon >/dev/null || skip "ibus-daemon is missing (package ibus)"
  exec dbus-run-session -- bash "$0" --inside-session "$@"
fi
shift

state=$(mktemp -d /tmp/kd-ibus.XXXXXX)
# The daemon's settings, cache and bus address stay in this run's own folder.
export XDG_CONFIG_HOME="$state/config" XDG_CACHE_HOME="$state/cache" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
stop() {
  ibus exit >/dev/null 2>&1
  rm -rf "$state"
}
trap stop EXIT

ibus-daemon --daemonize --replace --panel=disable >"$state/daemon.log" 2>&1 || skip "ibus-daemon failed: $(cat "$state/daemon.log")"
# Selecting the engine works once the daemon serves its bus and has loaded its engines.
for _ in $(seq 1 600); do
  ibus engine hangul >/dev/null 2>&1 && break
  sleep 0.2
done
if ! ibus engine hangul >/dev/null 2>&1; then
  ibus list-engine >/dev/null 2>&1 || skip "the daemon did not answer within two minutes: $(cat "$state/daemon.log")"
  skip "the daemon has no Hangul engine (package ibus-hangul)"
fi

# The program keeps its own settings folder, so Qt is told where the daemon's address is.
address=$(ls "$XDG_CONFIG_HOME"/ibus/bus/* 2>/dev/null | head -n 1)
[ -n "$address" ] || skip "the daemon wrote no bus address"
export IBUS_ADDRESS_FILE="$address" QT_IM_MODULE=ibus
"$@"
