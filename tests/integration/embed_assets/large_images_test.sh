#!/usr/bin/env bash
# The asset generator on images that need five- and six-nibble meta-block lengths and more than
# one meta-block: it decodes every stream it writes and fails on any difference.
set -euo pipefail
tool=$1 icons=$2 scripts=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/dist"
echo '<!doctype html><title>t</title>' > "$work/dist/index.html"
head -c 70000 /dev/urandom > "$work/dist/medium.png"
head -c 17000000 /dev/urandom > "$work/dist/large.png"
"$tool" --out "$work/out.cpp" --dist "$work/dist" --script bridge="$scripts/bridge.js" \
  --script window="$scripts/window.js" --window-icon-png "$icons/128x128.png" \
  --default-icon-png "$icons/32x32.png"
grep -q '^// /medium.png: 70000 bytes served, 70005 stored$' "$work/out.cpp"
# Two meta-blocks (16 MiB and the rest): the window bit with the first header (4 bytes), the
# second header (3 bytes), the empty last block (1 byte).
grep -q '^// /large.png: 17000000 bytes served, 17000008 stored$' "$work/out.cpp"
echo ok
