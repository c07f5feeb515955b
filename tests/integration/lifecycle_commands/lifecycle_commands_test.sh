#!/usr/bin/env bash
# The lifecycle and shell commands through the program's dispatcher (headless harness): the
# answers, the debug-log events of the shutdown, and the marker files left behind.
set -euo pipefail
invoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LOCALAPPDATA="$work"
folder="$work/app.tessarin.desktop"
mkdir -p "$folder"
printf 'running\n' >"$folder/lifecycle_v1"
printf '1' >"$folder/lifecycle_ever_clean_v1"

"$invoke" >"$work/out" 2>"$work/err" <<'IN'
{"cmd":"lifecycle_take_boot_status"}
{"cmd":"lifecycle_take_boot_status"}
{"cmd":"lifecycle_debug_marker"}
{"cmd":"shell_set_close_to_tray","args":{"enabled":"yes"}}
{"cmd":"shell_set_close_to_tray","args":{"enabled":false}}
{"cmd":"open_external_url","args":{"url":"example.com"}}
{"cmd":"lifecycle_graceful_shutdown"}
{"cmd":"lifecycle_graceful_shutdown"}
{"cmd":"lifecycle_debug_marker"}
IN

cat >"$work/expected" <<'OUT'
{"ok":{"uncleanExit":true,"detail":"previous process left marker=running (force-close, crash, or kill)"}}
{"ok":{"uncleanExit":true,"detail":"previous process left marker=running (force-close, crash, or kill)"}}
{"ok":"running"}
{"err":"invalid args `enabled` for command `shell_set_close_to_tray`: invalid type: string \"yes\", expected a boolean"}
{"ok":null}
{"err":"invalid url: relative URL without a base"}
{"ok":null}
{"event":"tessarin-debug-log","payload":{"level":"info","category":"lifecycle","message":"graceful shutdown starting"}}
{"event":"tessarin-debug-log","payload":{"level":"info","category":"lifecycle","message":"flushed 0 session(s) to DEK store"}}
{"event":"tessarin-debug-log","payload":{"level":"info","category":"lifecycle","message":"marker=clean"}}
{"event":"tessarin-debug-log","payload":{"level":"info","category":"lifecycle","message":"ever_clean recorded"}}
{"ok":null}
{"ok":"clean"}
OUT
cat >"$work/expected_err" <<'ERR'
[tessarin:lifecycle] unclean exit detected — previous process left marker=running (force-close, crash, or kill)
[tessarin:lifecycle] graceful shutdown starting
[tessarin:lifecycle] flushed 0 session(s) to DEK store
[tessarin:lifecycle] marker=clean
[tessarin:lifecycle] ever_clean recorded
ERR
diff -u "$work/expected" "$work/out"
diff -u "$work/expected_err" "$work/err"
[ "$(cat "$folder/lifecycle_v1")" = clean ]
echo "lifecycle commands: as expected"
