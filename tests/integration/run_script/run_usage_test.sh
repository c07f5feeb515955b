#!/usr/bin/env bash
# scripts/run's usage: asked for with --help or -h, it goes to standard output and the script
# succeeds; after a wrong use it goes to standard error with exit code 2. Neither starts,
# installs or builds anything.
set -uo pipefail
run="$1/scripts/run"
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failures=0
check() {  # <what> <expected exit code> <stream with the usage> <arguments...>
  local what=$1 code=$2 stream=$3
  shift 3
  "$run" "$@" >"$out" 2>"$err"
  local got=$?
  local usage_in=$out quiet=$err
  [ "$stream" = stdout ] || { usage_in=$err; quiet=$out; }
  if [ "$got" -ne "$code" ]; then
    echo "FAIL $what: exit code $got, expected $code"; failures=$((failures + 1))
  elif ! grep -q 'scripts/run --prepare' "$usage_in"; then
    echo "FAIL $what: no usage on $stream"; failures=$((failures + 1))
  elif [ "$stream" = stdout ] && [ -s "$quiet" ]; then
    echo "FAIL $what: standard error not empty: $(cat "$quiet")"; failures=$((failures + 1))
  elif [ "$stream" = stderr ] && [ -s "$quiet" ]; then
    echo "FAIL $what: standard output not empty: $(cat "$quiet")"; failures=$((failures + 1))
  else
    echo "ok   $what"
  fi
}
check "--help" 0 stdout --help
check "-h" 0 stdout -h
check "a name that is not one" 2 stderr --name 'two words'
check "--name without a name" 2 stderr --name
exit $((failures > 0))
