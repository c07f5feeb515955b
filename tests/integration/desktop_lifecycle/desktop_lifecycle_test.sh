#!/usr/bin/env bash
# End to end under Xvfb with the real program:
#   1. a graceful exit by closing the window (close-to-tray is off at start): exit code 0,
#      marker "clean", ever-clean marker written;
#   2. a start after that reports a clean boot; the process is then killed;
#   3. the next start reports the unclean exit, and closing its window still exits with 0;
#   4. with a tray host on the bus, the tray's "Quit Tessarin" ends the program with 0.
# Exits 77 (skipped) while the program has not been built.
set -uo pipefail
program=$1
closer=$2
tray_host=$3
if [ ! -x "$program" ]; then
  echo "SKIPPED: $program is not built yet"
  exit 77
fi
# An X server and a session bus of its own: windows appearing and closing here must not take
# the focus from other tests that share the display, and its tray host meets only this program.
if [ -z "${TESSARIN_OWN_DISPLAY:-}" ]; then
  export TESSARIN_OWN_DISPLAY=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"
fi
work=$(mktemp -d)
chmod 700 "$work"
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export LOCALAPPDATA="$work/data" XDG_DATA_HOME="$work/data" HOME="$work/home"
mkdir -p "$HOME"
folder="$LOCALAPPDATA/app.tessarin.desktop"

die() {
  echo "FAILED: $*"
  for log in "$work"/run*.err; do [ -f "$log" ] && { echo "--- $log"; cat "$log"; }; done
  exit 1
}
# Waits until the file holds the text (a fixed string), up to 60 s.
wait_for_text() {
  for _ in $(seq 600); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    sleep 0.1
  done
  return 1
}
start() {
  "$program" >"$work/$1.out" 2>"$work/$1.err" &
  pid=$!
}
close_and_wait() {
  "$closer" Tessarin || die "$1: the window did not appear"
  local code=0
  wait "$pid" || code=$?
  pid=
  [ "$code" -eq 0 ] || die "$1: exit code $code after closing the window"
}

start run1
wait_for_text "$work/run1.err" "[tessarin:lifecycle] clean boot — first launch or no lifecycle marker (treated as clean)" ||
  die "run1: no first-launch boot line"
[ "$(cat "$folder/lifecycle_v1")" = running ] || die "run1: marker is not running"
close_and_wait run1
[ "$(cat "$folder/lifecycle_v1")" = clean ] || die "run1: marker is not clean after closing"
[ -f "$folder/lifecycle_ever_clean_v1" ] || die "run1: no ever-clean marker"
grep -qF "[tessarin:lifecycle] graceful shutdown starting" "$work/run1.err" || die "run1: no shutdown line"
grep -qF "[tessarin:lifecycle] marker=clean" "$work/run1.err" || die "run1: no marker line"

start run2
wait_for_text "$work/run2.err" "[tessarin:lifecycle] clean boot — previous exit was graceful" ||
  die "run2: no graceful boot line"
kill -9 "$pid"
wait "$pid" 2>/dev/null
pid=
[ "$(cat "$folder/lifecycle_v1")" = running ] || die "run2: marker is not running after the kill"

start run3
wait_for_text "$work/run3.err" \
  "[tessarin:lifecycle] unclean exit detected — previous process left marker=running (force-close, crash, or kill)" ||
  die "run3: no unclean boot line"
close_and_wait run3
[ "$(cat "$folder/lifecycle_v1")" = clean ] || die "run3: marker is not clean after closing"
start run4
wait_for_text "$work/run4.err" "[tessarin:lifecycle] clean boot — previous exit was graceful" ||
  die "run4: no graceful boot line"
"$tray_host" click "Quit Tessarin" || die "run4: the tray's quit item could not be clicked"
code=0
wait "$pid" || code=$?
pid=
[ "$code" -eq 0 ] || die "run4: exit code $code after the tray's quit item"
grep -qF "[tessarin:lifecycle] ever_clean recorded" "$work/run4.err" || die "run4: no shutdown lines"
[ "$(cat "$folder/lifecycle_v1")" = clean ] || die "run4: marker is not clean after quitting"
echo "desktop lifecycle: 4 runs as expected"
