#!/usr/bin/env bash
# End to end under Xvfb with the real program:
#   1. a graceful exit by closing the window (close-to-tray is off at start): exit code 0,
#      marker "clean", ever-clean marker written;
#   2. a start after that reports a clean boot; the process is then killed;
#   3. the next start reports the unclean exit, and closing its window still exits with 0;
#   4. the tray's "Quit Tessarin" ends the program with 0;
#   5. a crash (SIGSEGV) leaves the marker "running" as it was, and the next start reports the
#      unclean exit;
#   6. SIGTERM, SIGINT and SIGHUP each run the graceful shutdown: exit code 0, marker "clean",
#      and the next start reports a graceful previous exit;
#   7. a second start with the same app data folder ends with 0 without touching the markers,
#      and the first keeps running; a second start whose folder is locked by a process it cannot
#      reach ends with 1 and says why;
#   8. two programs with separate app data folders run side by side on one bus and display.
# Skipped (77) while the program has not been built; fails then under CI=true.
set -uo pipefail
program=$1
closer=$2
tray_host=$3
if [ ! -x "$program" ]; then
  exec "$(dirname "$0")/../../../scripts/missing-environment" "$program is not built yet"
fi
source "$(dirname "$0")/lifecycle_session.sh"
pid=
others=()
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  for other in "${others[@]}"; do kill -9 "$other" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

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

# A crash: nothing of the program runs on the way out, so the marker stays "running".
start run-segv
wait_for_text "$work/run-segv.err" "[tessarin:lifecycle] clean boot — previous exit was graceful" ||
  die "run-segv: no graceful boot line"
kill -s SEGV "$pid"
code=0
wait "$pid" || code=$?
pid=
[ "$code" -eq $((128 + 11)) ] || die "run-segv: exit code $code, not death by SIGSEGV"
[ "$(cat "$folder/lifecycle_v1")" = running ] || die "run-segv: marker is not running after the crash"
grep -qF "graceful shutdown starting" "$work/run-segv.err" && die "run-segv: a shutdown ran on the crash"
start after-segv
wait_for_text "$work/after-segv.err" \
  "[tessarin:lifecycle] unclean exit detected — previous process left marker=running (force-close, crash, or kill)" ||
  die "after-segv: no unclean boot line"
close_and_wait after-segv
[ "$(cat "$folder/lifecycle_v1")" = clean ] || die "after-segv: marker is not clean after closing"

for signal in TERM INT HUP; do
  start "run-$signal"
  wait_for_text "$work/run-$signal.err" "[tessarin:lifecycle] clean boot — previous exit was graceful" ||
    die "run-$signal: no graceful boot line"
  kill -s "$signal" "$pid"
  code=0
  wait "$pid" || code=$?
  pid=
  [ "$code" -eq 0 ] || die "run-$signal: exit code $code after SIG$signal"
  [ "$(cat "$folder/lifecycle_v1")" = clean ] || die "run-$signal: marker is not clean after SIG$signal"
  grep -qF "[tessarin:lifecycle] graceful shutdown starting" "$work/run-$signal.err" ||
    die "run-$signal: no shutdown line"
done

start first
wait_for_text "$work/first.err" "[tessarin:lifecycle] clean boot — previous exit was graceful" ||
  die "first: no graceful boot line (after SIGHUP)"
second_start
[ "$(cat "$folder/lifecycle_v1")" = running ] || die "second: marker is not running"
kill -0 "$pid" 2>/dev/null || die "first: it ended when the second started"
kill -s TERM "$pid"
wait "$pid" || die "first: exit code $? after SIGTERM"
pid=

# The folder locked by a process that is not on this bus.
python3 -c 'import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)
fcntl.flock(fd, fcntl.LOCK_EX)
print("locked", flush=True)
time.sleep(120)' "$folder/instance_lock_v1" >"$work/locker.out" &
others+=($!)
wait_for_text "$work/locker.out" locked || die "locker: no lock"
code=0
SECONDS=0
timeout 30 "$program" >"$work/unreachable.out" 2>"$work/unreachable.err" || code=$?
[ "$code" -eq 1 ] || die "unreachable: exit code $code, not 1"
[ "$SECONDS" -le 10 ] || die "unreachable: took $SECONDS s"
grep -qF "[tessarin] Tessarin is already running with the app data folder $folder, but it could not be reached to bring its window forward: " \
  "$work/unreachable.err" || die "unreachable: no message"
[ "$(cat "$folder/lifecycle_v1")" = clean ] || die "unreachable: the marker changed"
kill "${others[0]}"
others=()

# Separate folders side by side.
LOCALAPPDATA="$work/one" XDG_DATA_HOME="$work/one" "$program" >"$work/one.out" 2>"$work/one.err" &
others+=($!)
LOCALAPPDATA="$work/two" XDG_DATA_HOME="$work/two" "$program" >"$work/two.out" 2>"$work/two.err" &
others+=($!)
for name in one two; do
  wait_for_text "$work/$name.err" "[tessarin:lifecycle] clean boot — first launch" ||
    die "$name: no boot line beside the other"
done
for other in "${others[@]}"; do kill -0 "$other" 2>/dev/null || die "one of the two ended"; done
for other in "${others[@]}"; do kill -s TERM "$other"; done
for other in "${others[@]}"; do wait "$other" || die "side by side: exit code $? after SIGTERM"; done
others=()
for name in one two; do
  [ "$(cat "$work/$name/app.tessarin.desktop/lifecycle_v1")" = clean ] || die "$name: marker is not clean"
done
echo "desktop lifecycle: close, kill, crash, tray quit, signals, second starts and separate folders as expected"
