#!/usr/bin/env bash
# Runs a command that fails with status 7 inside a fresh scripts/with-test-env (also when this
# test itself runs inside one) and checks the status and that the run folder was removed.
set -uo pipefail
with_test_env=$1
note=$(mktemp)
trap 'rm -f "$note"' EXIT
env -u TESSARIN_TEST_ENV_INNER -u TESSARIN_TEST_RUN "$with_test_env" \
  sh -c 'printf %s "$TESSARIN_TEST_RUN" > "$1"; [ -d "$HOME" ] || exit 1; exit 7' sh "$note"
status=$?
run=$(cat "$note")
if [ "$status" -ne 7 ]; then echo "exit status $status, expected 7"; exit 1; fi
case "$run" in
  /tmp/tessarin-test-env.*) ;;
  *) echo "the command did not see its run folder (got '$run')"; exit 1 ;;
esac
if [ -e "$run" ]; then echo "$run is still there"; exit 1; fi
echo "status 7 came through and $run was removed"
