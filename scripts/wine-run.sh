#!/usr/bin/env bash
# Runs one Windows program under the project's Wine prefix (ctest's emulator).
# Its output reaches ctest through a file followed until the program ends:
# under Wine a console program it starts gets its standard output even
# without inherited handles (seen: the logon-screen stand-in held a test's
# pipe), so a child that outlives the test would hold ctest's pipe open, and
# the test that had passed would end at its time-out.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/own.sh"
export WINEPREFIX="${WINEPREFIX:-${KH_WINEPREFIX:-$here/../build/wineprefix}}"
kh_wine_errors_on
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# The file lies in the build folder: a test that ctest kills at its time-out
# runs no trap, and the next test run removes what it left, once this run
# has ended (the file is named by it).
private="$(realpath -m -- "${KH_BIN_DIR:-$(dirname "$1")}/../private")"
kh_make "$private" private || exit 1
name="$(kh_own_name output)" || exit 1
out="$(mktemp "$private/$name.XXXXXX")" || exit 1
trap 'rm -f "$out"' EXIT
# ctest on its own (no test run around it to end the prefix's Wine server and
# remove its socket folder): programs share the prefix's use lock, which a
# watcher each leaves behind takes alone to remove the socket folder once the
# server has ended, never while a program of the prefix runs. The first
# program starts the server alone, under the make lock (two at once on a
# prefix without a socket folder each make one); the others wait only for
# that, not for each other.
if [ -z "${KH_RUN_DIR:-}" ]; then
  kh_pulse_in "$private"
  exec 5>>"$private/.kh-lock-wine" 9>>"$private/.kh-lock-wine-make"
  flock -s 5
  flock -x 9
  name="$(head -c 64 "$WINEPREFIX/wineserver" 2>/dev/null)" || name=""
  [ -n "$name" ] && [ -d "${TMPDIR:-/tmp}/$name" ] || wine cmd /c exit </dev/null >/dev/null 2>&1
  exec 9>&-
fi
# Under a heavy load Wine now and then cannot start a process at all: its
# loader says "failed to map the shared user data: c0000018", the process
# never runs a line of ours, and the program that started it is answered
# 1359. A test that failed with either line runs once more, said in one
# line; any other failure stands.
for attempt in 1 2; do
  : >"$out"
  wine "$@" >"$out" 2>&1 &
  program=$!
  tail -n +1 -s 0.2 -f --pid="$program" "$out" | grep --line-buffered -a -v -E "$KH_WINE_ERR"
  wait "$program"
  rc=$?
  [ $rc -ne 0 ] && [ $attempt -eq 1 ] && grep -q -a -E "$KH_WINE_NO_START" "$out" || break
  grep -a -E "$KH_WINE_NO_START" "$out" | head -n 3
  echo "wine-run.sh: $1 ended with exit code $rc after Wine could not start a process; it runs once more"
done
kh_wine_failed $rc "$1" "$out"
if [ -z "${KH_RUN_DIR:-}" ]; then
  (
    trap '' INT TERM HUP
    exec 5>&- </dev/null >/dev/null 2>&1
    wineserver -w
    exec 5>>"$private/.kh-lock-wine"
    flock -x 5
    kh_wine_tmp_end "$WINEPREFIX"
  ) &
fi
exit $rc
