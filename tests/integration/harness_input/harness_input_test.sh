#!/usr/bin/env bash
# Lines the headless harness refuses whole: nesting deeper than the JSON reader allows, and a key
# given twice in any object of the line. A refused line runs nothing (here: the store it would
# wipe keeps its message) and the harness goes on with the next line.
set -euo pipefail
invoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LOCALAPPDATA="$work"

# repeat COUNT TEXT: TEXT written COUNT times.
repeat() { head -c "$1" /dev/zero | tr '\0' "$2"; }

too_deep='{"err":"harness: not a JSON object: JSON nested deeper than 256 levels"}'
put='{"cmd":"local_store_put_message","args":{"request":{"id":"m1","conversationId":"c1","serverTs":1,"sendState":"sent","peerUserId":null,"payload":"hello"}}}'
{
  echo '{"cmd":"local_store_init","args":{"request":{}}}'
  echo "$put"
  echo '{"cmd":"crypto_ping","cmd":"local_store_wipe","args":{"request":{"nonce":"n"}}}'
  echo '{"cmd":"local_store_wipe","args":{"request":{"deleteDek":false}},"cmd":"crypto_ping"}'
  echo '{"cmd":"local_store_wipe","args":{"request":{"deleteDek":false,"deleteDek":true}}}'
  echo '{"cmd":"local_store_list_messages","args":{"conversationId":"c2","conversationId":"c1"}}'
  echo '{"cmd":"local_store_wipe","args":{"request":{"deleteDek":false}},"id":{"a":1,"\u0061":2}}'
  printf '{"cmd":"local_store_wipe","args":%s%s}\n' "$(repeat 150000 '[')" "$(repeat 150000 ']')"
  printf '{"cmd":"crypto_ping","args":{"request":{"nonce":"n"}},"pad":%s%s}\n' \
    "$(repeat 1000000 '[')" "$(repeat 1000000 ']')"
  # 1 (the line) + 255 = 256 levels: answered, and the id comes back whole.
  printf '{"cmd":"crypto_ping","args":{"request":{"nonce":"n"}},"id":%s%s}\n' \
    "$(repeat 255 '[')" "$(repeat 255 ']')"
  printf '{"cmd":"crypto_ping","args":{"request":{"nonce":"n"}},"id":%s%s}\n' \
    "$(repeat 256 '[')" "$(repeat 256 ']')"
  echo '{"cmd":"local_store_list_messages","args":{"conversationId":"c1"}}'
} >"$work/in"

"$invoke" <"$work/in" >"$work/out" 2>"$work/err"
mapfile -t out <"$work/out"

fail() {
  echo "harness input: $1" >&2
  printf '%s\n' "${out[@]}" | cut -c1-300 >&2
  exit 1
}
expect() {  # expect LINE_INDEX EXACT_TEXT
  [ "${out[$1]}" = "$2" ] || fail "line $(($1 + 1)): expected $2"
}
expect_prefix() {  # expect_prefix LINE_INDEX PREFIX
  [[ "${out[$1]}" == "$2"* ]] || fail "line $(($1 + 1)): expected a line beginning $2"
}

[ "${#out[@]}" -eq 12 ] || fail "expected 12 answers, got ${#out[@]}"
expect_prefix 0 '{"ok":{"ok":true,'
expect 1 '{"ok":null}'
expect 2 '{"err":"harness: not a JSON object: duplicate key `cmd`"}'
expect 3 '{"err":"harness: not a JSON object: duplicate key `cmd`"}'
expect 4 '{"err":"harness: not a JSON object: duplicate key `deleteDek`"}'
expect 5 '{"err":"harness: not a JSON object: duplicate key `conversationId`"}'
expect 6 '{"err":"harness: not a JSON object: duplicate key `a`"}'
expect 7 "$too_deep"
expect 8 "$too_deep"
expect_prefix 9 "{\"id\":$(repeat 255 '[')$(repeat 255 ']'),\"ok\":{\"ok\":true,"
expect 10 "$too_deep"
# Nothing above wiped the store: the message is still there.
expect_prefix 11 '{"ok":[{"id":"m1",'
echo "harness input: deep and repeated lines refused, nothing run"
