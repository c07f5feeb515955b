#!/usr/bin/env bash
# `scripts/run --prepare` in a copy of the tracked tree, with scripts/build and npm replaced by
# stubs that only count their calls: the first start builds, a start with nothing changed neither
# builds nor installs, and each kind of change below builds (and installs) again.
set -euo pipefail
source_tree=$1
if ! git -C "$source_tree" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  exec "$(dirname "$0")/../../../scripts/missing-environment" "run_prepare_test: $source_tree is not a git checkout"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree" "$work/bin"
(cd "$source_tree" && git ls-files -z | tar -c --null -T -) | tar -x -C "$tree"

# The build stub counts its calls; the first one makes the two programs.
cat >"$tree/scripts/build" <<'STUB'
#!/usr/bin/env bash
top=$(cd "$(dirname "$0")/.." && pwd)
echo "build $*" >>"$top/../calls"
mkdir -p "$top/build/bin"
for program in tessarin_desktop ostrell; do
  [ -x "$top/build/bin/$program" ] || { printf '#!/bin/sh\n' >"$top/build/bin/$program"; chmod +x "$top/build/bin/$program"; }
done
STUB
printf '#!/bin/sh\necho "npm $* in $(pwd)" >>"%s/calls"\n' "$work" >"$work/bin/npm"
chmod +x "$tree/scripts/build" "$work/bin/npm"
export PATH="$work/bin:$PATH"
mkdir -p "$tree/build"
: >"$tree/build/CMakeCache.txt"
# The Debian packages and the npm projects count as installed.
mkdir -p "$tree/.cache"
: >"$tree/.cache/install-deps-apt.stamp"
for project in web third_party/livekit-ffi tools/test-server; do
  mkdir -p "$tree/$project/node_modules"
  sha256sum "$tree/$project/package-lock.json" | cut -d' ' -f1 >"$tree/$project/node_modules/.lock-stamp"
done
: >"$work/calls"

failures=0
# `prepare WHAT BUILDS INSTALLS`: one `scripts/run --prepare`, which should call the build stub
# BUILDS times and npm INSTALLS times.
prepare() {
  local what=$1 builds=$2 installs=$3
  : >"$work/calls"
  if ! "$tree/scripts/run" --prepare >"$work/out" 2>&1; then
    echo "FAIL $what: scripts/run --prepare failed:"; cat "$work/out"; failures=$((failures + 1)); return
  fi
  local built installed
  built=$(grep -c '^build ' "$work/calls" || true)
  installed=$(grep -c '^npm ci' "$work/calls" || true)
  if [ "$built" -ne "$builds" ] || [ "$installed" -ne "$installs" ]; then
    echo "FAIL $what: $built builds and $installed installs, expected $builds and $installs"
    failures=$((failures + 1))
  else
    echo "ok   $what: $built builds, $installed installs"
  fi
}
# The stamp written by the last start and a file changed right after it can share a clock tick.
change() { sleep 0.05; "$@"; }

prepare "the first start" 1 0
prepare "a later start with nothing changed" 0 0
[ -f "$tree/src/app/command_worker.cpp" ] || { echo "no src/app/command_worker.cpp in the tree"; exit 1; }
change touch "$tree/src/app/command_worker.cpp"
prepare "a native source touched" 1 0
prepare "the start after that rebuild" 0 0
[ -f "$tree/web/src/main.tsx" ] || { echo "no web/src/main.tsx in the tree"; exit 1; }
change touch "$tree/web/src/main.tsx"
prepare "a front-end source touched" 1 0
[ ! -e "$tree/src/new_source.cpp" ] || { echo "src/new_source.cpp is already there"; exit 1; }
change touch "$tree/src/new_source.cpp"
prepare "a new file in the sources" 1 0
change touch "$tree/CMakeLists.txt"
prepare "the build's configuration touched" 1 0
rm "$tree/build/bin/ostrell"
prepare "a program missing from the build" 1 0
[ -f "$tree/tools/test-server/src/main.ts" ] || { echo "no tools/test-server/src/main.ts in the tree"; exit 1; }
change touch "$tree/tools/test-server/src/main.ts"
prepare "only the local server's source touched (it runs from source)" 0 0
change sh -c 'echo >>"$1"' sh "$tree/web/package-lock.json"
prepare "the front end's lock file changed" 1 1
change touch "$tree/third_party/livekit-ffi/package-lock.json"
# Nothing to install; its stamp is renewed, so the build tool checks once (and finds nothing).
prepare "a lock file touched but not changed" 1 0
prepare "nothing changed at the end" 0 0

if [ "$failures" -ne 0 ]; then echo "$failures case(s) failed"; exit 1; fi
echo "all cases passed"
