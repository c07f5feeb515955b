# shellcheck shell=bash disable=SC2154  # program and the EXIT trap are the sourcing script's
# Sourced by the desktop lifecycle scripts once they found what they need (`program`, the real
# tessarin_desktop, is set): the script runs again on an X server and a session bus of its own,
# so that windows appearing and closing here do not take the focus from other tests that share
# the display, and its tray host meets only this program. Then a private work folder holds the
# program's HOME and app data folder (`folder`); the script's own EXIT trap removes it.

if [ -z "${TESSARIN_OWN_DISPLAY:-}" ]; then
  export TESSARIN_OWN_DISPLAY=1
  exec dbus-run-session -- "$(dirname "$0")/../../../scripts/own-display" bash "$0" "$@"
fi
work=$(mktemp -d)
chmod 700 "$work"
export LOCALAPPDATA="$work/data" XDG_DATA_HOME="$work/data" HOME="$work/home"
mkdir -p "$HOME"
folder="$LOCALAPPDATA/app.tessarin.desktop"

# Fails the script with the end of every log in the work folder.
die() {
  echo "FAILED: $*"
  for log in "$work"/*.log "$work"/*.err; do [ -f "$log" ] && { echo "--- $log"; tail -40 "$log"; }; done
  exit 1
}

# A second start with the same app data folder: it ends with 0 at once, says it brought the
# running program's window forward and touches no lifecycle marker. With more arguments,
#   second_start WHAT COMMAND...
# COMMAND must also succeed after the start (WHAT names the failure), before the marker is
# looked at again.
second_start() {
  local before code=0
  before=$(stat -c %Y.%s "$folder/lifecycle_v1")
  timeout 30 "$program" >"$work/second.out" 2>"$work/second.err" || code=$?
  [ "$code" -eq 0 ] || die "second start: exit code $code with the same folder"
  grep -qF "[tessarin] Tessarin is already running with the app data folder $folder; its window was brought forward" \
    "$work/second.err" || die "second start: no already-running line"
  if grep -qF "[tessarin:lifecycle]" "$work/second.err"; then die "second start: it touched the markers"; fi
  if [ $# -gt 0 ]; then
    local what=$1
    shift
    "$@" || die "second start: $what"
  fi
  [ "$(stat -c %Y.%s "$folder/lifecycle_v1")" = "$before" ] || die "second start: the marker changed"
}
