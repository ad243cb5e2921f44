#!/usr/bin/env bash
# Runs one test program in a private copy of the project's Wine prefix, on a
# private X screen of the given size. The configuration program uses fixed
# names (its mutex, the service's events, the product key in the local-machine
# hive) that parallel tests in the shared prefix must not see.
#   run-private.sh WIDTHxHEIGHT program.exe [arguments...]
set -u
screen="$1"
shift
base="${WINEPREFIX:-}"
[ -n "$base" ] || base="$(cd "$(dirname "$1")/.." && pwd)/wineprefix"
mkdir -p "${KH_BIN_DIR:-$(dirname "$1")}/../private"
work="$(mktemp -d "${KH_BIN_DIR:-$(dirname "$1")}/../private/run.XXXXXX")"
cp -a "$base" "$work/prefix"
rm -f "$work/prefix/.update-timestamp.lock"

source "$(dirname "${BASH_SOURCE[0]}")/display.sh"
if ! kh_display_start "${screen}x24" "$work"; then
  echo "run-private.sh: $1 not run: it needs an X display of ${screen}" >&2
  rm -rf "$work"
  exit 1
fi
xvfb=$KH_XVFB_PID
echo "$xvfb" >"$work/xvfb.pid"
export WINEPREFIX="$work/prefix"
# Wine's own error lines are kept aside and shown only when the run fails: a
# Wine that dies on its own says nothing under -all.
export WINEDEBUG="${WINEDEBUG:--all,err+all}"
wine_err='^[0-9a-f]{4}:err:'
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Xvfb has no window manager: Wine then waits 2 s for one on every hide of a
# managed window (the tray's too). Unmanaged windows are hidden at once. Set
# before the first Wine process, so that explorer sees it as well.
printf '\n[Software\\\\Wine\\\\X11 Driver] 1700000000\n"Managed"="N"\n' >>"$work/prefix/user.reg"

wineserver -p 2>/dev/null
wine "$@" 2> >(tee "$work/stderr" | grep --line-buffered -a -v -E "$wine_err" >&2)
rc=$?

wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
if [ $rc -ne 0 ]; then
  grep -a -E "$wine_err" "$work/stderr" | tail -n 40 >&2
  echo "run-private.sh: $1 ended with exit code $rc" >&2
fi
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$work"
exit $rc
