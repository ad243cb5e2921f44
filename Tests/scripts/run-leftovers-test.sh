#!/usr/bin/env bash
# With the real Wine, the README's test command and ctest on its own leave
# nothing behind: no socket or sound folder in the temporary folder or home,
# no Wine or X process, after ten runs, after ctest with KH_WINEPREFIX, and
# after a Ctrl+C at each stage of a run. A socket-folder name whose folder is
# gone ends no run. Against a small clone whose tests run a Wine command
# through both runners, its prefix copied from this build's.
#   run-leftovers-test.sh Recorder.exe
set -u
recorder="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${KH_BIN_DIR:?}/.." && pwd)"
source "$root/scripts/own.sh"
mkdir -p "$build/private" && kh_mark "$build/private"
work="$(mktemp -d "$build/private/$(kh_own_name leftovers).XXXXXX")"
kh_mark "$work"
# A short path: Wine's socket lies in there.
tmp="$(mktemp -d)"
home="$work/home"
mkdir -p "$home"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

clone="$work/clone"
mkdir -p "$clone/build" && cp -a "$root/scripts" "$root/cmake" "$clone/"
cp "$recorder" "$clone/Recorder.exe"
# The held test's program records its start, then sleeps a minute.
printf '[Recorder]\r\nDelayMs=60000\r\n' >"$clone/Recorder.ini"
cat >"$clone/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(leftovers NONE)
enable_testing()
add_test(NAME shared COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh cmd /c exit)
add_test(NAME private COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/run-private.sh 640x480 cmd /c exit)
add_test(NAME held COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/run-private.sh 640x480 ${CMAKE_SOURCE_DIR}/Recorder.exe)
set_tests_properties(shared private held PROPERTIES ENVIRONMENT "KH_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
EOF
cp -a "$build/wineprefix" "$clone/build/wineprefix"
rm -f "$clone/build/wineprefix/$KH_MARK"
# A socket-folder name whose folder is gone (a reboot, a cleaned /tmp).
printf 'wine-Gone42' >"$clone/build/wineprefix/wineserver"

# Ctrl+C set back to its default: a test started in the background of a
# shell inherits it ignored.
clean_env=(env --default-signal=INT -u KH_BUILD -u KH_WINEPREFIX -u WINEPREFIX -u DISPLAY -u KH_RUN_DIR -u PULSE_RUNTIME_PATH
           TMPDIR="$tmp" HOME="$home")
run() { # ARGS...: test.sh in the clone; output in $work/out, exit code in $rc
  "${clean_env[@]}" timeout -k 5 300 bash "$clone/scripts/test.sh" "$@" </dev/null >"$work/out" 2>&1
  rc=$?
}
show() { echo "   its output:"; sed 's/^/   | /' "$work/out"; }
# The clone's processes: a Wine process of one of its prefixes, its X servers.
processes() {
  local f p
  for f in $(grep -s -l -z -E "^(WINEPREFIX|KH_XVFB_RUN)=$clone/" /proc/[0-9]*/environ); do
    p="${f#/proc/}"
    p="${p%/environ}"
    kh_alive "$p" && echo "$p:$(cat "/proc/$p/comm" 2>/dev/null)"
  done
}
leftovers() { # what a run may not leave
  (cd "$tmp" && find . -mindepth 1 -maxdepth 1)
  [ -e "$home/.config/pulse" ] && echo "~/.config/pulse: $(ls -A "$home/.config/pulse")"
  processes
}
nothing_left() { # WHAT BOUND: waits until nothing is left
  local start=$SECONDS left
  while left="$(leftovers)"; [ -n "$left" ]; do
    if [ $((SECONDS - start)) -ge "$2" ]; then
      fail "$1 left after $2 s: $(tr '\n' ' ' <<<"$left")"
      return 1
    fi
    sleep 0.5
  done
}
end_clone_processes() {
  local p
  for p in $(processes); do kill -KILL "${p%%:*}" 2>/dev/null; done
  rm -rf "${tmp:?}"/*
}

echo "-- ten test runs, the first after the socket folder named in the prefix is gone"
for i in 1 2 3 4 5 6 7 8 9 10; do
  run -E held
  if [ $rc -ne 0 ] || ! grep -q '100% tests passed, 0 tests failed out of 2' "$work/out"; then
    fail "test run $i ended with exit code $rc"
    show
    break
  fi
  nothing_left "test run $i" 15 || { end_clone_processes; break; }
done

echo "-- ctest on its own in the clone's prefix (KH_WINEPREFIX)"
out="$(cd "$clone/build" && "${clean_env[@]}" KH_WINEPREFIX="$clone/build/wineprefix" \
  timeout -k 5 120 ctest -R '^(shared|private)$' </dev/null 2>&1)"
rc=$?
[ $rc -eq 0 ] || { fail "ctest on its own ended with exit code $rc"; sed 's/^/   | /' <<<"$out"; }
nothing_left "ctest on its own" 30 || end_clone_processes
run -E held
[ $rc -eq 0 ] || { fail "the test run after ctest on its own ended with exit code $rc"; show; }

echo "-- Ctrl+C at each stage of a test run"
# A slow X server puts the first stage inside the display wait. The last
# stage's run starts with Ctrl+C ignored, as a script's background command
# does (ctest starts its tests with it at its default), and has it twice.
slow="$work/slow"
mkdir -p "$slow"
printf '#!/bin/sh\nsleep 20\nexec "%s" "$@"\n' "$(command -v Xvfb)" >"$slow/Xvfb"
chmod +x "$slow/Xvfb"
for stage in display prefix private ignored; do
  rm -f "$clone/Recorder.rec"
  path="$PATH"
  [ $stage = display ] && path="$slow:$PATH"
  signal=--default-signal=INT
  [ $stage = ignored ] && signal=--ignore-signal=INT
  set -m
  "${clean_env[@]}" env "$signal" PATH="$path" bash "$clone/scripts/test.sh" </dev/null >"$work/out" 2>&1 &
  pid=$!
  set +m
  start=$SECONDS
  until case $stage in
          display) [ -f "$clone/build/run/tests/xvfb.pid" ] ;;
          prefix) [ -f "$clone/build/run/tests/prefix/wineserver" ] ;;
          private|ignored) grep -a -q -s 'begin pid=' "$clone/Recorder.rec" ;;
        esac; do
    if ! kill -0 $pid 2>/dev/null || [ $((SECONDS - start)) -ge 120 ]; then
      fail "the run never reached its $stage stage"
      show
      break
    fi
    sleep 0.1
  done
  kill -INT -- -$pid 2>/dev/null
  if [ $stage = ignored ]; then
    sleep 1
    kill -INT -- -$pid 2>/dev/null
  fi
  start=$SECONDS
  while kill -0 $pid 2>/dev/null; do
    if [ $((SECONDS - start)) -ge 60 ]; then
      fail "the run interrupted at its $stage stage did not end within 60 s"
      kill -KILL -- -$pid 2>/dev/null
      break
    fi
    sleep 0.2
  done
  wait $pid
  rc=$?
  if [ $rc -ne 130 ] || ! grep -q '^== interrupted$' "$work/out" || grep -q 'FAILED' "$work/out"; then
    fail "the run interrupted at its $stage stage ended with exit code $rc, not 130 with '== interrupted' and no failure"
    show
  fi
  nothing_left "the run interrupted at its $stage stage" 30 ||
    { (cd "$tmp" && find . -mindepth 1 -maxdepth 3 | sed 's/^/   left: /'); show; end_clone_processes; }
done

rm -rf "$work" "$tmp"
[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
