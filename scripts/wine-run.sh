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
# runs no trap, and the next test run removes what it left.
private="$(realpath -m -- "${KH_BIN_DIR:-$(dirname "$1")}/../private")"
mkdir -p "$private" && kh_mark "$private" || exit 1
out="$(mktemp "$private/output.XXXXXX")" || exit 1
trap 'rm -f "$out"' EXIT
wine "$@" >"$out" 2>&1 &
program=$!
tail -n +1 -s 0.2 -f --pid="$program" "$out" | grep --line-buffered -a -v -E "$KH_WINE_ERR"
wait "$program"
rc=$?
kh_wine_failed $rc "$1" "$out"
exit $rc
