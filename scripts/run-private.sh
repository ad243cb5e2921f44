#!/usr/bin/env bash
# Runs one test program in a private copy of the project's Wine prefix, on a
# private X screen of the given size. The configuration program uses fixed
# names (its mutex, the service's events, the product key in the local-machine
# hive) that parallel tests in the shared prefix must not see.
#   run-private.sh WIDTHxHEIGHT program.exe [arguments...]
set -u
screen="$1"
shift
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/own.sh"
source "$here/display.sh"
# ctest on its own names the project's prefix through KH_WINEPREFIX.
base="${WINEPREFIX:-${KH_WINEPREFIX:-}}"
[ -n "$base" ] || base="$(cd "$(dirname "$1")/.." && pwd)/wineprefix"
private="$(realpath -m -- "${KH_BIN_DIR:-$(dirname "$1")}/../private")"
kh_make "$private" private || exit 1
# Named by this run: a test run's clean-up takes it only once this run has ended.
name="$(kh_own_name run)" || exit 1
work="$(mktemp -d "$private/$name.XXXXXX")" || exit 1
kh_mark "$work" "private run"
xvfb=""
# A run cut off by a signal still ends what it started; one killed outright
# is ended by the next test run (see kh_clear_private).
# Its own prefix by name: a signal can come before it is exported, and the
# run's prefix then in WINEPREFIX is not this run's to end.
# Once begun, it finishes: a further Ctrl+C or TERM waits for it.
finish() {
  trap '' INT TERM
  kh_keepalive_end "$work/prefix"
  [ -d "$work/prefix" ] && kh_prefix_end "$work/prefix"
  xvfb="${xvfb:-${KH_XVFB_PID:-}}"
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$work"
}
trap 'finish; exit 130' INT
trap 'finish; exit 143' TERM
# Files that programs running in the shared prefix removed while it was
# copied (their temporary files) are no loss: only other complaints count.
only_vanished() {
  local line
  while IFS= read -r line; do
    case "$line" in
      "cp: cannot stat '$base/"*"': No such file or directory") ;;
      "cp: cannot open '$base/"*"' for reading: No such file or directory") ;;
      *) return 1 ;;
    esac
  done <<<"$1"
}
# A full disk makes cp complain once for every file: the last lines say why.
if ! said="$(cp -a "$base" "$work/prefix" 2>&1)" && ! only_vanished "$said"; then
  tail -n 3 <<<"$said" >&2
  echo "run-private.sh: $1 not run: could not copy the Wine prefix $base" >&2
  finish
  exit 1
fi
# Without the run's socket-folder name the copy makes a folder of its own,
# which finish removes: a shared one stays while any copy's server is in it.
rm -f "$work/prefix/.update-timestamp.lock" "$work/prefix/wineserver"

if ! kh_display_start "${screen}x24" "$work"; then
  echo "run-private.sh: $1 not run: it needs an X display of ${screen}" >&2
  rm -rf "$work"
  exit 1
fi
xvfb=$KH_XVFB_PID
export WINEPREFIX="$work/prefix"
# Wine's own error lines are kept aside and shown only when the run fails.
kh_wine_errors_on
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Xvfb has no window manager: Wine then waits 2 s for one on every hide of a
# managed window (the tray's too). Unmanaged windows are hidden at once. Set
# before the first Wine process, so that explorer sees it as well.
printf '\n[Software\\\\Wine\\\\X11 Driver] 1700000000\n"Managed"="N"\n' >>"$work/prefix/user.reg"

kh_pulse_in "$work"
# The first Wine command alone (it makes the socket folder); then the Wine
# server lives as long as this run, and a few seconds after a kill.
wine cmd /c exit </dev/null >/dev/null 2>&1
kh_keepalive
wine "$@" 2> >(exec 4>&-; tee "$work/stderr" | grep --line-buffered -a -v -E "$KH_WINE_ERR" >&2; : >"$work/stderr.done")
rc=$?
# Nothing waits for the copy above: Wine's error lines are read once it has
# taken the stream's end (a child that outlives the program can hold the
# stream open, so 5 s at most).
for _ in $(seq 50); do
  [ -e "$work/stderr.done" ] && break
  sleep 0.1
done
kh_wine_failed $rc "$1" "$work/stderr" >&2
finish
exit $rc
