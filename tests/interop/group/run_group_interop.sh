#!/usr/bin/env bash
# Runs the interop test inside a private D-Bus session with its own unlocked keyring, so the
# data-encryption key it reads back is the one this test's engine stored.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
harness="$1"
for program in python3 dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$program" >/dev/null; then
    exec "$here/../../../scripts/missing-environment" "$(basename "$0"): no $program"
  fi
done
if [ -z "${TESSARIN_INTEROP_INNER:-}" ]; then
  run=$(mktemp -d /tmp/tessarin-group-interop-env.XXXXXX)
  chmod 700 "$run"
  trap 'rm -rf "$run"' EXIT
  mkdir -p "$run/home" "$run/data" "$run/runtime"
  chmod 700 "$run/runtime"
  env -u DBUS_SESSION_BUS_ADDRESS HOME="$run/home" XDG_DATA_HOME="$run/data" XDG_RUNTIME_DIR="$run/runtime" \
    TESSARIN_INTEROP_INNER=1 dbus-run-session -- "$0" "$harness"
  exit $?
fi
eval "$(printf interop-password | gnome-keyring-daemon --unlock --components=secrets --daemonize | sed 's/^/export /')"
python3 "$here/group_interop_test.py" "$harness"
