#!/usr/bin/env bash
# scripts/with-test-env itself, in fresh environments (also when this test runs inside one):
#   1. a command that fails with status 7: the status comes through and the run folder is gone;
#   2. a command that succeeds and leaves a detached process behind: the run fails with status 3,
#      names the process, and the process has been ended;
#   3. a command that succeeds and leaves nothing: status 0, and nothing of its services (bus,
#      keyring, sound server, X server) outlives it.
set -uo pipefail
with_test_env=$1
note=$(mktemp)
err=$(mktemp)
trap 'rm -f "$note" "$err"' EXIT
fresh() { env -u TESSARIN_TEST_ENV_INNER -u TESSARIN_TEST_RUN "$with_test_env" "$@"; }
# The processes whose environment names the run folder in $note.
still_running() {
  local run
  run=$(cat "$note")
  env -u TESSARIN_TEST_RUN grep -lzxF "TESSARIN_TEST_RUN=$run" /proc/[0-9]*/environ 2>/dev/null
}

fresh sh -c 'printf %s "$TESSARIN_TEST_RUN" > "$1"; [ -d "$HOME" ] || exit 1; exit 7' sh "$note"
status=$?
run=$(cat "$note")
if [ "$status" -ne 7 ]; then echo "exit status $status, expected 7"; exit 1; fi
case "$run" in
  /tmp/tessarin-test-env.*) ;;
  *) echo "the command did not see its run folder (got '$run')"; exit 1 ;;
esac
if [ -e "$run" ]; then echo "$run is still there"; exit 1; fi
echo "status 7 came through and $run was removed"

fresh sh -c 'printf %s "$TESSARIN_TEST_RUN" > "$1"; setsid sleep 600 </dev/null >/dev/null 2>&1 & exit 0' sh "$note" 2>"$err"
status=$?
if [ "$status" -ne 3 ]; then echo "a process left behind gave status $status, expected 3"; cat "$err"; exit 1; fi
if ! grep -q '^with-test-env: left behind: [0-9]* sleep 600' "$err"; then
  echo "the process left behind was not named:"; cat "$err"; exit 1
fi
if [ -n "$(still_running)" ]; then echo "the process left behind still runs: $(still_running)"; exit 1; fi
echo "a process left behind failed the run with status 3, was named and ended"

fresh sh -c 'printf %s "$TESSARIN_TEST_RUN" > "$1"; pactl info >/dev/null && [ -n "$DISPLAY" ]' sh "$note" 2>"$err"
status=$?
if [ "$status" -ne 0 ]; then echo "a clean run gave status $status"; cat "$err"; exit 1; fi
if [ -n "$(still_running)" ]; then echo "still running after a clean run: $(still_running)"; exit 1; fi
echo "a clean run ended with status 0 and left nothing behind"
