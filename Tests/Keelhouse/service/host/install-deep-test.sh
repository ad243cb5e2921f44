#!/usr/bin/env bash
# "-install" from a folder whose program path is longer than the service can
# take says so in one line, with the path's length and the limit, ends
# non-zero and installs nothing. Under Wine a Windows program cannot start
# one from such a path (CreateProcess answers 2 or 3, with "\\?\" too), but
# Wine's own loader can: the test host runs through the project's runner
# from a Unix path.
#   install-deep-test.sh KeelhouseTestHost.exe
set -u
host="$1"
bin="$(dirname "$host")"
scripts="$(cd "$(dirname "$0")/../../../../scripts" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/kh-deep.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# Two folders of 120 characters each below the scratch folder.
deep="$work/$(printf 'k%.0s' {1..120})/$(printf 'h%.0s' {1..120})"
mkdir -p "$deep" || { echo "FAILED: could not make $deep"; exit 1; }
for f in HvnApi64.dll HIDdAPI.dll; do
  cp "$bin/$f" "$deep/" || fail "could not copy $f"
done
cp "$host" "$deep/Keelhouse.exe" || fail "could not copy the test host"
# Wine names a file under / on drive Z:, "/" turned to "\".
program="$deep/Keelhouse.exe"
length=$((${#program} + 2))
[ "$length" -gt 259 ] || fail "the fixture: the program's path has only $length characters"
name="KhTest_deep_$$"

run() { # LABEL PROGRAM [ARGS...]: what the program printed in $said, its exit code in $rc
  local label="$1" out
  shift
  out="$(bash "$scripts/wine-run.sh" "$@" 2>&1 </dev/null)"
  rc=$?
  echo "-- $label: exit $rc"
  printf '%s\n' "$out" | sed 's/^/   /'
  # The runner's own line on a program that failed.
  said="$(printf '%s\n' "$out" | tr -d '\r' | grep -v -x -F "wine-run.sh: $1 ended with exit code $rc")"
}

run "-install from $length characters" "$program" -install "$name"
expected="$name is not installed: the program's path is too long ($length characters, at most 259)."
[ "$said" = "$expected" ] || fail "-install said not just: $expected"
[ $rc -ne 0 ] || fail "-install ended 0"

# Nothing to remove: the test host from the build folder says so (1060, of
# which a Unix exit status keeps the low byte); anything the install made
# goes with it.
run "-remove" "$host" -remove "$name"
[ $rc -eq $((1060 % 256)) ] && [ "$said" = "$name is not installed." ] || fail "a service $name was installed"

[ $failed -eq 0 ] && echo "passed"
exit $failed
