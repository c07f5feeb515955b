#!/usr/bin/env bash
# The real program with close-to-tray switched on by the page (through WebKitWebDriver, as the
# end-to-end tests drive it):
#   1. with no tray host on the bus, closing the window ends the program through the graceful
#      shutdown (a hidden window could not be brought back);
#   2. with a tray host, closing hides the window and the program keeps running; a second start
#      with the same app data folder brings the hidden window back and ends without touching the
#      markers; a left click on the tray icon shows the window again after another close; the
#      tray's quit item ends the run with the clean marker.
# Skipped (77) while the program or the driver is missing; fails then under CI=true.
set -uo pipefail
program=$1
window_tool=$2
tray_host=$3
if [ ! -x "$program" ] || ! command -v WebKitWebDriver >/dev/null; then
  exec "$(dirname "$0")/../../../scripts/missing-environment" "$program or WebKitWebDriver is missing"
fi
source "$(dirname "$0")/lifecycle_session.sh"
driver=
host=
stop_driver() {
  if [ -n "$driver" ]; then
    # The program runs as the driver's child: end it by its id, then the driver.
    for child in $(pgrep -P "$driver"); do kill -9 "$child" 2>/dev/null; done
    kill "$driver" 2>/dev/null
    wait "$driver" 2>/dev/null
    driver=
  fi
}
cleanup() {
  stop_driver
  [ -n "$host" ] && kill "$host" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
wait_until() {  # wait_until SECONDS COMMAND...
  local limit=$(($1 * 10))
  shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  return 1
}
window_is() { [ "$("$window_tool" --state Tessarin)" = "$1" ]; }
marker_is() { [ "$(cat "$folder/lifecycle_v1" 2>/dev/null)" = "$1" ]; }
page_ready() { [ "$(curl -sf -X POST -H 'content-type: application/json' -d "$2" "$1")" = '{"value":true}' ]; }
program_ended() { [ -z "$(pgrep -P "$driver")" ]; }

# Starts WebKitWebDriver and the program under it, and switches close-to-tray on from the page.
start_with_close_to_tray() {
  local log=$1 port base capabilities session script body answer
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  WebKitWebDriver --port="$port" --host=127.0.0.1 >"$work/$log.log" 2>&1 &
  driver=$!
  base="http://127.0.0.1:$port"
  wait_until 10 curl -sf "$base/status" -o /dev/null || die "WebKitWebDriver did not start"
  capabilities=$(python3 -c 'import json,sys; print(json.dumps({"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":sys.argv[1],"args":["--automation"]}}}}))' "$program")
  session=$(curl -sf -X POST -H 'content-type: application/json' -d "$capabilities" "$base/session" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["value"]["sessionId"])') || die "no WebDriver session"
  # The page sends its own stored close-to-tray choice once its shell has started; wait for the
  # sign-in form so that choice is sent before the test sets its own.
  body='{"script": "return document.querySelector(\"input\") !== null;", "args": []}'
  wait_until 300 page_ready "$base/session/$session/execute/sync" "$body" || die "the page did not start"
  sleep 1
  script='const done = arguments[arguments.length - 1];
window.__TESSARIN__.invoke("shell_set_close_to_tray", {enabled: true}).then((ok) => done({ok}), (err) => done({err}));'
  body=$(python3 -c 'import json,sys; print(json.dumps({"script": sys.argv[1], "args": []}))' "$script")
  answer=$(curl -sf -X POST -H 'content-type: application/json' -d "$body" "$base/session/$session/execute/async")
  [ "$answer" = '{"value":{"ok":null}}' ] || die "shell_set_close_to_tray answered $answer"
  wait_until 30 window_is viewable || die "the window is not shown"
}

# 1. No tray host.
start_with_close_to_tray no-host
"$window_tool" Tessarin || die "no host: could not ask the window to close"
wait_until 10 marker_is clean || die "no host: closing did not run the graceful shutdown"
wait_until 10 program_ended || die "no host: the program did not end"
window_is absent || die "no host: the window is still there"
stop_driver

# 2. A tray host.
"$tray_host" serve &
host=$!
start_with_close_to_tray host
marker_is running || die "host: marker is not running"
"$window_tool" Tessarin || die "host: could not ask the window to close"
wait_until 10 window_is hidden || die "host: closing did not hide the window"
sleep 0.5
window_is hidden || die "host: the window came back by itself"
marker_is running || die "host: the program did not keep running"

second_start "the first window was not brought forward" wait_until 10 window_is viewable

"$window_tool" Tessarin || die "host: could not ask the window to close again"
wait_until 10 window_is hidden || die "host: closing again did not hide the window"
"$tray_host" activate || die "could not click the tray icon"
wait_until 10 window_is viewable || die "the tray click did not show the window"

"$tray_host" click "Quit Tessarin" || die "could not click the tray's quit item"
wait_until 10 marker_is clean || die "quitting did not write the clean marker"
wait_until 10 window_is absent || die "the program did not end"
echo "close to tray: ends without a tray host; with one hidden on close, shown by a second start and by the tray, quit by the tray"
