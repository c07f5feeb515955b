#!/usr/bin/env bash
# The real program with close-to-tray switched on by the page (through WebKitWebDriver, as
# the end-to-end tests drive it): closing the window hides it and the program keeps running;
# a left click on the tray icon shows it again; the tray's quit item then ends the run with the
# clean marker. Exits 77 (skipped) while the program has not been built.
set -uo pipefail
program=$1
window_tool=$2
tray_host=$3
if [ ! -x "$program" ] || ! command -v WebKitWebDriver >/dev/null; then
  echo "SKIPPED: $program or WebKitWebDriver is missing"
  exit 77
fi
if [ -z "${TESSARIN_OWN_DISPLAY:-}" ]; then
  export TESSARIN_OWN_DISPLAY=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"
fi
work=$(mktemp -d)
chmod 700 "$work"
driver=
cleanup() {
  if [ -n "$driver" ]; then
    # The program runs as the driver's child: end it by its id, then the driver.
    for child in $(pgrep -P "$driver"); do kill -9 "$child" 2>/dev/null; done
    kill "$driver" 2>/dev/null
    wait "$driver" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export LOCALAPPDATA="$work/data" XDG_DATA_HOME="$work/data" HOME="$work/home"
mkdir -p "$HOME"
folder="$LOCALAPPDATA/app.tessarin.desktop"
die() {
  echo "FAILED: $*"
  [ -f "$work/driver.log" ] && { echo "--- driver"; tail -40 "$work/driver.log"; }
  exit 1
}
wait_until() {  # wait_until SECONDS COMMAND...
  local limit=$(($1 * 10))
  shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  return 1
}
window_is() { [ "$("$window_tool" --state Tessarin)" = "$1" ]; }
marker_is() { [ "$(cat "$folder/lifecycle_v1" 2>/dev/null)" = "$1" ]; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
WebKitWebDriver --port="$port" --host=127.0.0.1 >"$work/driver.log" 2>&1 &
driver=$!
base="http://127.0.0.1:$port"
wait_until 10 curl -sf "$base/status" -o /dev/null || die "WebKitWebDriver did not start"
capabilities=$(python3 -c 'import json,sys; print(json.dumps({"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":sys.argv[1],"args":["--automation"]}}}}))' "$program")
session=$(curl -sf -X POST -H 'content-type: application/json' -d "$capabilities" "$base/session" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["value"]["sessionId"])') || die "no WebDriver session"
script='const done = arguments[arguments.length - 1];
window.__TESSARIN__.invoke("shell_set_close_to_tray", {enabled: true}).then((ok) => done({ok}), (err) => done({err}));'
body=$(python3 -c 'import json,sys; print(json.dumps({"script": sys.argv[1], "args": []}))' "$script")
answer=$(curl -sf -X POST -H 'content-type: application/json' -d "$body" "$base/session/$session/execute/async")
[ "$answer" = '{"value":{"ok":null}}' ] || die "shell_set_close_to_tray answered $answer"

wait_until 30 window_is viewable || die "the window is not shown"
"$window_tool" Tessarin || die "could not ask the window to close"
wait_until 10 window_is hidden || die "closing did not hide the window"
sleep 0.5
window_is hidden || die "the window came back by itself"
marker_is running || die "the program did not keep running"

"$tray_host" activate || die "could not click the tray icon"
wait_until 10 window_is viewable || die "the tray click did not show the window"

"$tray_host" click "Quit Tessarin" || die "could not click the tray's quit item"
wait_until 10 marker_is clean || die "quitting did not write the clean marker"
wait_until 10 window_is absent || die "the program did not end"
echo "close to tray: hidden on close, shown by the tray, quit by the tray"
