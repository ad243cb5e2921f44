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

# A process Wine could not start at all, as its loader says it, or as the
# service that started it logs Wine's answer: wine-run.sh runs such a test
# once more, and only such a test, and only once.
nostart=(
  "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018"
  "HvnProccess::create CreateProcess fail GetLastError=1359"
  "HvnProccess::createAs CreateProcessAsUser fail GetLastError=1359"
)
for i in "${!nostart[@]}"; do
  line="${nostart[$i]}"
  mark_win="Z:${work//\//\\}\\started-once-$i"
  run "wine-run.sh, once: $line" "$scripts/wine-run.sh" cmd /c \
    "if exist $mark_win (exit 0) else (echo $line 1>&2 & type nul > $mark_win & exit 7)"
  [ $rc -eq 0 ] || fail "wine-run.sh: the test that met '$line' once was not run again to its pass"
  [ "$(grep -c "it runs once more" <<<"$out")" -eq 1 ] || fail "wine-run.sh: the run once more after '$line' is not said once"
done
run "wine-run.sh, Wine could never start a process" "$scripts/wine-run.sh" cmd /c "echo ${nostart[0]} 1>&2 & exit 7"
[ $rc -eq 7 ] || fail "wine-run.sh: a test Wine could never start ended with $rc, not its own 7"
[ "$(grep -c "it runs once more" <<<"$out")" -eq 1 ] || fail "wine-run.sh: a test Wine could never start was not run exactly twice"
# Other failures stand, a start that failed for another reason among them.
for other in "exit 7" \
  "echo HvnProccess::create CreateProcess fail GetLastError=2 1>&2 & exit 7" \
  "echo HvnProccess::create CreateProcess fail GetLastError=13590 1>&2 & exit 7"; do
  run "wine-run.sh, another failure: $other" "$scripts/wine-run.sh" cmd /c "$other"
  [ $rc -eq 7 ] || fail "wine-run.sh: another failure ($other) ended with $rc"
  grep -q "it runs once more" <<<"$out" && fail "wine-run.sh: a failure of another kind ($other) was run again"
done

[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
