#!/usr/bin/env bash
# A program that dies inside Wine before it prints anything: both test
# runners name what Wine saw and the exit code, also under WINEDEBUG=-all
# as the test run hands it to them; a run that passes shows none of Wine's
# error lines.
#   runner-errors-test.sh display_probe.exe
set -u
probe="$1"
scripts="$(cd "$(dirname "$0")/../../scripts" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# The probe with one import renamed to a library that does not exist: Wine
# ends it at load time, silently under -all.
LC_ALL=C sed 's/USER32\.dll/USERXX.dll/g' "$probe" >"$work/broken.exe"
cmp -s "$probe" "$work/broken.exe" && fail "the fixture's import was not renamed"
broken_win="Z:${work//\//\\}\\broken.exe"
# What the passing runs below must hide: Wine's lines on the failed load.
seen="$(WINEDEBUG=-all,err+all wine cmd /c "$broken_win & exit 0" 2>&1 </dev/null)"
grep -q "err:module:import_dll Library USERXX.dll" <<<"$seen" ||
  fail "the fixture: Wine printed no error line on the failed load: $seen"

run() { # LABEL RUNNER [ARGS...]: the runner's output in $out, its exit code in $rc
  local label="$1"
  shift
  out="$(WINEDEBUG=-all bash "$@" 2>&1 </dev/null)"
  rc=$?
  echo "-- $label: exit $rc"
  printf '%s\n' "$out" | sed 's/^/   /'
}

for runner in "wine-run.sh" "run-private.sh 800x600"; do
  name="${runner%% *}"
  # shellcheck disable=SC2086
  run "$name, a program Wine cannot load" "$scripts/"$runner "$work/broken.exe"
  [ $rc -ne 0 ] || fail "$name: the program Wine could not load passed"
  grep -q "err:module:import_dll Library USERXX.dll" <<<"$out" || fail "$name: Wine's error line is not shown"
  grep -q "ended with exit code $rc" <<<"$out" || fail "$name: the exit code is not named"

  # shellcheck disable=SC2086
  run "$name, a run that passes after Wine's error lines" "$scripts/"$runner cmd /c "$broken_win & exit 0"
  [ $rc -eq 0 ] || fail "$name: the passing run ended with $rc"
  grep -q ":err:" <<<"$out" && fail "$name: a passing run shows Wine's error lines"
done

[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
