#!/usr/bin/env bash
# run-private.sh waits for an X server that is slow to answer, and refuses
# to run the program when none answers, instead of letting Wine fall back to
# its null screen. Wine's socket folders go with the run, never while a
# server still uses them.
#   run-private-display-test.sh display_probe.exe
set -u
probe="$1"
runner="$(cd "$(dirname "$0")/../../scripts" && pwd)/run-private.sh"
real="$(command -v Xvfb)"
fake="$(mktemp -d)"
trap 'rm -rf "$fake"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# An X server that takes 8 s before it even starts. Wine keeps its server's
# socket in a folder of the temporary folder, which the run removes.
printf '#!/bin/sh\nsleep 8\nexec "%s" "$@"\n' "$real" >"$fake/Xvfb"
chmod +x "$fake/Xvfb"
mkdir "$fake/tmp"
out="$(PATH="$fake:$PATH" TMPDIR="$fake/tmp" bash "$runner" 800x600 "$probe" 2>&1)"
rc=$?
echo "slow X server: exit $rc: $out"
[ $rc -eq 0 ] || fail "the slow X server's run ended with $rc"
echo "$out" | grep -q "screen 800x600" || fail "the program did not see the 800x600 screen"
left="$(cd "$fake/tmp" && find . -mindepth 1)"
[ -z "$left" ] || fail "the run left in the temporary folder: $(tr '\n' ' ' <<<"$left")"

# An X server that never comes up: no program run, a plain message, at once.
printf '#!/bin/sh\nexit 1\n' >"$fake/Xvfb"
start=$SECONDS
out="$(PATH="$fake:$PATH" bash "$runner" 800x600 "$probe" 2>&1)"
rc=$?
echo "no X server: exit $rc after $((SECONDS - start)) s: $out"
[ $rc -ne 0 ] || fail "a run without a display passed"
echo "$out" | grep -q "needs an X display" || fail "no message names the missing display"
echo "$out" | grep -q "screen " && fail "the program ran without a display"
[ $((SECONDS - start)) -lt 20 ] || fail "the run without a display took $((SECONDS - start)) s"

# The socket folder of a prefix whose server still runs (another run's) is
# left alone, and so is its name in the prefix.
source "$(dirname "$runner")/own.sh"
cp -a "${WINEPREFIX:?}" "$fake/prefix"
rm -f "$fake/prefix/wineserver"
exec 9> >(exec env WINEPREFIX="$fake/prefix" TMPDIR="$fake/tmp" WINEDEBUG=-all wine cmd >/dev/null 2>&1)
live=""
for _ in $(seq 300); do
  live="$(find "$fake/tmp" -path '*/server-*/socket' 2>/dev/null)"
  [ -n "$live" ] && break
  sleep 0.1
done
if [ -z "$live" ]; then
  fail "no Wine server came up in the copied prefix within 30 s"
else
  TMPDIR="$fake/tmp" kh_wine_tmp_end "$fake/prefix" forget
  [ -e "$live" ] || fail "the folder of a running server was removed"
  [ -f "$fake/prefix/wineserver" ] || fail "the name of a running server's folder was dropped"
fi
exec 9>&-
WINEPREFIX="$fake/prefix" TMPDIR="$fake/tmp" wineserver -k 2>/dev/null
WINEPREFIX="$fake/prefix" TMPDIR="$fake/tmp" wineserver -w 2>/dev/null
TMPDIR="$fake/tmp" kh_wine_tmp_end "$fake/prefix"
left="$(cd "$fake/tmp" && find . -mindepth 1)"
[ -z "$left" ] || fail "the ended server's folder stayed: $(tr '\n' ' ' <<<"$left")"

[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
