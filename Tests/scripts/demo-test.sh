#!/usr/bin/env bash
# The README's demo end to end, against the built tree (in its run folder
# run/demo), in a private copy of the prefix on its own display: the configured program runs with
# "--configured", then with "--refreshed" after the refresh, and the service
# is stopped and removed. A demo killed outright leaves no Wine process for
# long, and the next demo in its folder ends its X server; a second demo in
# the clone where one runs is refused and leaves the first alone; Ctrl+C
# still removes the service.
#   demo-test.sh
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${KH_BIN_DIR:?}/.." && pwd)"
source "$root/scripts/own.sh"
mkdir -p "$build/private" && kh_mark "$build/private"
work="$(mktemp -d "$build/private/$(kh_own_name demo).XXXXXX")"
kh_mark "$work"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
# The results lie outside the build folder, as a results folder named
# through KH_DEMO_OUT must.
results="$(mktemp -d)"
run="$build/run/demo"
# What Wine keeps in the temporary folder, the demos remove (a short path:
# its server's socket lies in there).
tmp="$(mktemp -d)"
export TMPDIR="$tmp"
demo() { # OUT: the demo with its results in OUT
  KH_BUILD="$build" KH_DEMO_PREBUILT=1 KH_DEMO_OUT="$1" KH_DEMO_KEEP_PREFIX=1 bash "$root/scripts/demo.sh" </dev/null
}
processes_of() { # prefix: processes whose environment names it
  local f p
  for f in $(grep -s -l -z -x -F "WINEPREFIX=$1" /proc/[0-9]*/environ); do
    p="${f#/proc/}"
    p="${p%/environ}"
    kh_alive "$p" && echo "$p $(cat "/proc/$p/comm" 2>/dev/null)"
  done
}
wait_ready() { # OUTPUT PID WHAT: until the service in the demo PID is ready
  local start=$SECONDS
  until grep -q -s 'CreateServiceReadyEvent: success' "$1"; do
    if ! kill -0 "$2" 2>/dev/null || [ $((SECONDS - start)) -ge 120 ]; then
      fail "$3: its service never became ready"
      tail -n 30 "$1"
      return 1
    fi
    sleep 0.2
  done
}

echo "-- the demo, killed outright once its service runs"
demo "$results/killed" >"$work/demo-killed.out" 2>&1 &
demo=$!
wait_ready "$work/demo-killed.out" $demo "the killed demo"
killed_xvfb="$(cat "$run/xvfb.pid" 2>/dev/null)"
# The background function's shell runs demo.sh as its child: killing the
# shell alone left the demo running on, holding its folder's lock.
kill -KILL $(pgrep -P $demo -f "scripts/demo.sh") $demo 2>/dev/null
wait $demo 2>/dev/null
# Its Wine server, and the service with it, end by themselves.
start=$SECONDS
while left="$(processes_of "$run/prefix")"; [ -n "$left" ]; do
  if [ $((SECONDS - start)) -ge 90 ]; then
    fail "the killed demo's Wine processes still run after 90 s: $(tr '\n' ' ' <<<"$left")"
    WINEPREFIX="$run/prefix" wineserver -k 2>/dev/null
    break
  fi
  sleep 0.5
done

# The demo's own lines go out as they come: a run cut off by ctest still
# shows how far it got.
echo "-- the demo, start to end, in the killed demo's folder, and a second one beside it"
( demo "$results/out" 2>&1 | tee "$work/demo.out" | grep --line-buffered '^== '; exit "${PIPESTATUS[0]}" ) &
first=$!
if wait_ready "$work/demo.out" $first "the demo"; then
  second="$(KH_BUILD="$build" KH_DEMO_PREBUILT=1 KH_DEMO_OUT="$results/out2" \
    timeout -k 5 60 bash "$root/scripts/demo.sh" </dev/null 2>&1)"
  rc=$?
  [ $rc -ne 0 ] && [ $rc -ne 124 ] || fail "the second demo in one folder ended with exit code $rc"
  grep -q -x '== another demo is running in this clone' <<<"$second" ||
    fail "the second demo did not say another demo is running: $second"
fi
wait $first
rc=$?
[ $rc -eq 0 ] || fail "the demo ended with exit code $rc"
[ -n "$killed_xvfb" ] && kh_alive "$killed_xvfb" && fail "the demo left the killed demo's X server ($killed_xvfb) running"
runs="$(grep -a '^commandline=' "$results/out/Pressed.rec" 2>/dev/null)"
first="$(sed -n 1p <<<"$runs")"
second="$(sed -n 2p <<<"$runs")"
[ "$(grep -c . <<<"$runs")" -eq 2 ] || fail "the configured program ran $(grep -c . <<<"$runs") times, not twice"
[[ "$first" == *" --configured" || "$first" == "commandline=--configured" ]] ||
  fail "the first run was not given --configured: '$first'"
[[ "$second" == *" --refreshed" || "$second" == "commandline=--refreshed" ]] ||
  fail "the second run, after the refresh, was not given --refreshed: '$second'"

# The prefix the demo ran in, started again: no service of the product's name.
prefix="$run/prefix"
if [ -d "$prefix" ]; then
  # Wine's sc prints nothing for a service that does not exist.
  query="$(WINEPREFIX="$prefix" wine sc query Keelhouse </dev/null 2>&1 | tr -d '\r')"
  key="$(WINEPREFIX="$prefix" wine reg query 'HKLM\System\CurrentControlSet\Services\Keelhouse' </dev/null 2>&1)"
  keyrc=$?
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null
  WINEPREFIX="$prefix" wineserver -w 2>/dev/null
  kh_wine_tmp_end "$prefix"
  grep -q 'STATE' <<<"$query" && fail "the service is still installed: $query"
  [ $keyrc -ne 0 ] || fail "the service's key is still in the registry: $key"
else
  fail "the demo's prefix is missing: nothing to check the removal in"
fi
grep -a -q 'ServiceStop Exit' "$results/out/Keelhouse.log" 2>/dev/null ||
  fail "the service's log has no stop ('ServiceStop Exit')"

echo "-- the demo, interrupted once its service runs"
# Ctrl+C once the service runs: the demo still removes it and leaves no Wine
# or X server of its own running.
set -m
demo "$results/int" >"$work/demo-int.out" 2>&1 &
demo=$!
set +m
wait_ready "$work/demo-int.out" $demo "the interrupted demo"
xvfb="$(cat "$run/xvfb.pid" 2>/dev/null)"
kill -INT -- -$demo 2>/dev/null
start=$SECONDS
while kill -0 $demo 2>/dev/null; do
  if [ $((SECONDS - start)) -ge 90 ]; then
    fail "the interrupted demo did not end within 90 s"
    kill -KILL -- -$demo 2>/dev/null
    break
  fi
  sleep 0.2
done
wait $demo
rc=$?
[ $rc -ne 0 ] || fail "the interrupted demo reported success"
grep -q 'removing the service' "$work/demo-int.out" || fail "the interrupted demo did not remove its service"
[ -n "$xvfb" ] && kh_alive "$xvfb" && fail "the interrupted demo left its X server ($xvfb) running"
left="$(processes_of "$run/prefix")"
[ -z "$left" ] || fail "the interrupted demo left processes running: $left"
if [ -d "$run/prefix" ]; then
  query="$(WINEPREFIX="$run/prefix" wine sc query Keelhouse </dev/null 2>&1 | tr -d '\r')"
  WINEPREFIX="$run/prefix" wineserver -k 2>/dev/null
  WINEPREFIX="$run/prefix" wineserver -w 2>/dev/null
  kh_wine_tmp_end "$run/prefix"
  grep -q 'STATE' <<<"$query" && fail "the interrupted demo left the service installed: $query"
fi

if [ $failed -ne 0 ]; then
  echo "-- the killed demo's output (last 20 lines):"
  tail -n 20 "$work/demo-killed.out"
  echo "-- the interrupted demo's output (last 30 lines):"
  tail -n 30 "$work/demo-int.out"
  echo "-- the demo's output (last 60 lines):"
  tail -n 60 "$work/demo.out"
  echo "-- the service's log (last 40 lines):"
  tail -n 40 "$results/out/Keelhouse.log" 2>/dev/null
fi
left="$(cd "$tmp" && find . -mindepth 1)"
[ -z "$left" ] || fail "the demos left in the temporary folder: $(tr '\n' ' ' <<<"$left")"
rm -rf "$work" "$tmp" "$results"
[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
