#!/usr/bin/env bash
# Runs one Windows program under the project's Wine prefix (ctest's emulator).
# Its output reaches ctest through a file followed until the program ends:
# under Wine a console program it starts gets its standard output even
# without inherited handles (seen: the logon-screen stand-in held a test's
# pipe), so a child that outlives the test would hold ctest's pipe open, and
# the test that had passed would end at its time-out.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="${WINEPREFIX:-${KH_WINEPREFIX:-$here/../build/wineprefix}}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
wine "$@" >"$out" 2>&1 &
program=$!
tail -n +1 -s 0.2 -f --pid="$program" "$out"
wait "$program"
