#!/usr/bin/env bash
# Runs the crash trial inside a private D-Bus session with its own unlocked keyring, so the
# processes it kills and restarts share one data-encryption key and no other test's.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
harness="$1"
for program in python3 dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$program" >/dev/null; then
    exec "$here/../../../scripts/missing-environment" "$(basename "$0"): no $program"
  fi
done
if [ -z "${TESSARIN_CRASH_TRIAL_INNER:-}" ]; then
  run=$(mktemp -d /tmp/tessarin-crash-trial.XXXXXX)
  chmod 700 "$run"
  trap 'rm -rf "$run"' EXIT
  mkdir -p "$run/home" "$run/data" "$run/runtime" "$run/work"
  chmod 700 "$run/runtime"
  env -u DBUS_SESSION_BUS_ADDRESS HOME="$run/home" XDG_DATA_HOME="$run/data" XDG_RUNTIME_DIR="$run/runtime" \
    TESSARIN_CRASH_TRIAL_WORK="$run/work" TESSARIN_CRASH_TRIAL_INNER=1 dbus-run-session -- "$0" "$harness"
  exit $?
fi
eval "$(printf crash-trial-password | gnome-keyring-daemon --unlock --components=secrets --daemonize | sed 's/^/export /')"
python3 "$here/crash_trial.py" "$harness" "$TESSARIN_CRASH_TRIAL_WORK"
