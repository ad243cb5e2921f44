#!/usr/bin/env bash
# test.sh and demo.sh touch only their own run: no other process, no folder
# they did not make, no other clone; every refusal comes in one line, up
# front, and nothing is left in the temporary folder. Run against a small
# clone of the scripts (a project with one probe test, a Wine that only plays
# its part, a real Xvfb), so that each case takes seconds.
#   run-guard-test.sh
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/own.sh"
# Outside every build folder: the folders the cases name through options
# lie in here.
work="$(mktemp -d "${TMPDIR:-/tmp}/kh-guard.XXXXXX")"
trap 'rm -rf "$work"; exit 1' INT TERM
failed=0
fail() { echo "FAILED: $*"; failed=1; }
started=()    # pids of processes this test started and ends itself

# A Wine that makes a prefix, keeps a run alive until its input ends, and
# otherwise does nothing; GUARD_WINEBOOT_FAIL makes the prefix fail as a
# broken Wine does, GUARD_PREFIX_FILES fills it with that many small files;
# GUARD_WINE_HOLD holds a program until that file is gone; GUARD_WINE_FAIL
# fails a command line that holds it. GUARD_SOCKETS makes socket folders as
# Debian's Wine does: a folder wine-XXXXXX in $TMPDIR named in the prefix,
# made by any command, wineserver -k included, on a prefix without one;
# GUARD_WINESERVER_HOLD holds wineserver -w. GUARD_SERVICE plays the demo's
# service; GUARD_BREAK is removed when the service is. GUARD_MEET: a program
# "meet" waits until GUARD_MEET_COUNT programs have started. A program
# held.exe says it started (a file named by its pid in GUARD_HELD.started),
# holds until GUARD_HELD is gone, then fails when its prefix or its X
# display went meanwhile.
fake="$work/fake"
mkdir -p "$fake"
cat >"$fake/sockets.sh" <<'EOF'
sockets() {
  [ -n "${GUARD_SOCKETS:-}" ] || return 0
  t="${TMPDIR:-/tmp}"
  name="$(cat "$WINEPREFIX/wineserver" 2>/dev/null)"
  if [ -z "$name" ] || [ ! -d "$t/$name" ]; then
    d="$(mktemp -d "$t/wine-XXXXXX")" || exit 1
    name="${d##*/}"
    printf '%s' "$name" >"$WINEPREFIX/wineserver" 2>/dev/null
  fi
  set -- $(stat -L -c '%d %i' "$WINEPREFIX")
  mkdir -p "$t/$name/$(printf 'server-%x-%x' "$1" "$2")"
}
EOF
cat >"$fake/wine" <<'EOF'
#!/bin/sh
. "$(dirname "$0")/sockets.sh"
case "$1" in
  wineboot)
    if [ -n "${GUARD_WINEBOOT_FAIL:-}" ]; then echo "wine: could not load kernel32.dll, status c0000135"; exit 53; fi
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts" "$WINEPREFIX/drive_c/windows/system32" && : >"$WINEPREFIX/system.reg"
    i=0
    while [ $i -lt "${GUARD_PREFIX_FILES:-0}" ]; do
      head -c 4096 /dev/zero >"$WINEPREFIX/drive_c/windows/system32/file$i.dll"
      i=$((i + 1))
    done
    exit 0 ;;
esac
sockets
case "$1" in
  cmd) [ $# -eq 1 ] && exec cat >/dev/null ;;
  meet)
    mkdir -p "$GUARD_MEET" && : >"$GUARD_MEET/$$"
    end=$(($(date +%s) + 15))
    while [ "$(ls "$GUARD_MEET" | wc -l)" -lt "$GUARD_MEET_COUNT" ]; do
      [ "$(date +%s)" -lt $end ] || { echo "met $(ls "$GUARD_MEET" | wc -l) of $GUARD_MEET_COUNT programs within 15 s"; exit 1; }
      sleep 0.1
    done
    exit 0 ;;
  */held.exe)
    mkdir -p "$GUARD_HELD.started" && : >"$GUARD_HELD.started/$$"
    end=$(($(date +%s) + 120))
    while [ -e "$GUARD_HELD" ] && [ "$(date +%s)" -lt $end ]; do sleep 0.1; done
    [ -d "$WINEPREFIX" ] || { echo "held.exe: its prefix $WINEPREFIX went while it ran"; exit 1; }
    [ -z "${DISPLAY:-}" ] || xdpyinfo >/dev/null 2>&1 || { echo "held.exe: its display $DISPLAY went while it ran"; exit 1; }
    exit 0 ;;
esac
case "$*" in *"${GUARD_WINE_FAIL:-//}"*) exit 3 ;; esac
if [ -n "${GUARD_WINE_HOLD:-}" ]; then
  : >"$GUARD_WINE_HOLD.started"
  end=$(($(date +%s) + 120))
  while [ -e "$GUARD_WINE_HOLD" ] && [ "$(date +%s)" -lt $end ]; do sleep 0.1; done
fi
[ -n "${GUARD_SERVICE:-}" ] || exit 0
state="$WINEPREFIX/guard-service"
svc="$WINEPREFIX/drive_c/Program Files/Workhaven/Quillmark"
rec="$WINEPREFIX/drive_c/Program Files/Quillmark Demo/Pressed.rec"
say() {
  mkdir -p "$svc/Log" && echo "$1" >>"$state.log"
  iconv -f UTF-8 -t UTF-16 "$state.log" >"$svc/Log/Keelhouse.log"
}
case "$*" in
  *"Keelhouse.exe -install") echo installed >"$state" ;;
  "net start Keelhouse") echo running >"$state"; say "CreateServiceReadyEvent: success" ;;
  "net stop Keelhouse") echo stopped >"$state"; say "ServiceStop Exit" ;;
  *"Keelhouse.exe -remove") rm -f "$state"; [ -z "${GUARD_BREAK:-}" ] || rm -rf "$GUARD_BREAK" ;;
  "sc query Keelhouse") [ -f "$state" ] && echo "        STATE              : 1  $(tr a-z A-Z <"$state")" ;;
  "reg query HKLM\\System\\CurrentControlSet\\Services\\Keelhouse") [ -f "$state" ] || exit 1 ;;
  *"CtwSignal.exe fresh") : >"$state.fresh"; say "Device::onFreshBtnFunctionsEvent exit" ;;
  *"hvnsim.exe press 5")
    p=--configured
    [ -f "$state.fresh" ] && p=--refreshed
    printf 'start=1\r\ncommandline="C:\\Program Files\\Quillmark Demo\\Pressed.exe" %s\r\n' "$p" >>"$rec" ;;
esac
exit 0
EOF
cat >"$fake/wineserver" <<'EOF'
#!/bin/sh
. "$(dirname "$0")/sockets.sh"
case "$1" in
  -k) sockets ;;
  -w)
    if [ -n "${GUARD_WINESERVER_HOLD:-}" ]; then
      : >"$GUARD_WINESERVER_HOLD.started"
      end=$(($(date +%s) + 120))
      while [ -e "$GUARD_WINESERVER_HOLD" ] && [ "$(date +%s)" -lt $end ]; do sleep 0.1; done
    fi ;;
esac
exit 0
EOF
chmod +x "$fake/wine" "$fake/wineserver"

make_clone() { # DIR: the scripts and a project whose one test writes down where it ran
  mkdir -p "$1/Data" && cp -a "$root/scripts" "$root/cmake" "$1/" || return 1
  : >"$1/Data/Quillmark.xml"
  cat >"$1/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(guard NONE)
enable_testing()
add_test(NAME probe COMMAND sh ${CMAKE_SOURCE_DIR}/probe.sh)
# The programs the demo installs (the fake Wine plays them).
foreach(f Keelhouse.exe HvnApi64.dll HIDdAPI.dll hvnsim.exe Recorder.exe CtwSignal.exe)
  file(WRITE ${CMAKE_BINARY_DIR}/bin/${f} "")
endforeach()
EOF
  cat >"$1/probe.sh" <<'EOF'
pwd -P >>probe.log
if [ -n "${GUARD_HOLD:-}" ]; then
  : >"$GUARD_HOLD.started"
  end=$(($(date +%s) + 120))
  while [ -e "$GUARD_HOLD" ] && [ "$(date +%s)" -lt $end ]; do sleep 0.1; done
fi
EOF
}

# run CLONE SCRIPT [VAR=value...] [-- ARGS...]: the clone's script with the
# fake Wine, in an environment of its own; its output in $work/out, its exit
# code in $rc.
run() {
  local clone="$1" script="$2" vars=()
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
  [ $# -eq 0 ] || shift
  env -u KH_BUILD -u KH_DEMO_OUT -u KH_WINEPREFIX -u WINEPREFIX -u DISPLAY \
    PATH="$fake:$PATH" "${vars[@]}" timeout -k 5 120 bash "$clone/scripts/$script" "$@" </dev/null >"$work/out" 2>&1
  rc=$?
}
# start SCRIPT CLONE [VAR=value...] [-- ARGS...]: the clone's script in the
# background, in a process group of its own (as a terminal's Ctrl+C reaches
# it), its output in $held_out; its pid in $held. Ctrl+C and TERM are set
# back to their default (start_env): a test started in the background of a
# shell inherits them ignored.
held_out="$work/held.out"
start_env=(--default-signal=INT,TERM)
start() {
  local script="$1" clone="$2" vars=()
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
  [ $# -eq 0 ] || shift
  set -m
  env "${start_env[@]}" -u KH_BUILD -u KH_DEMO_OUT -u WINEPREFIX -u DISPLAY PATH="$fake:$PATH" "${vars[@]}" \
    bash "$clone/scripts/$script" "$@" </dev/null >"$held_out" 2>&1 &
  held=$!
  set +m
}
wait_line() { # PATTERN BOUND WHAT: until the held run's output has the line
  local start=$SECONDS
  until grep -q -e "$1" "$held_out" 2>/dev/null; do
    if [ $((SECONDS - start)) -ge "$2" ] || ! kill -0 $held 2>/dev/null; then
      fail "$3 did not happen within $2 s"
      sed 's/^/   | /' "$held_out"
      return 1
    fi
    sleep 0.1
  done
}
wait_end() { # BOUND WHAT: until the held run ends; its exit code in $rc
  local start=$SECONDS
  while kill -0 $held 2>/dev/null; do
    if [ $((SECONDS - start)) -ge "$1" ]; then
      fail "$2 did not end within $1 s"
      kill -KILL -- -$held 2>/dev/null
      break
    fi
    sleep 0.1
  done
  wait $held
  rc=$?
}
show() { echo "   its output:"; sed 's/^/   | /' "$work/out"; }
expect_pass() { # WHAT
  [ $rc -eq 0 ] && grep -q '100% tests passed' "$work/out" || { fail "$1: exit code $rc"; show; }
}
expect_refusal() { # WHAT PATTERN
  if [ $rc -eq 0 ] || ! grep -q -e "$2" "$work/out"; then
    fail "$1: exit code $rc, no line saying '$2'"
    show
  fi
}
snapshot() { find "$1" -printf '%P %s %T@ %i\n' 2>/dev/null | sort; }
wait_for() { # FILE BOUND WHAT
  local start=$SECONDS
  until [ -e "$1" ]; do
    if [ $((SECONDS - start)) -ge "$2" ]; then fail "$3 did not happen within $2 s"; return 1; fi
    sleep 0.1
  done
}
is_xvfb_of() { # PID DIR: an X server started for the run folder DIR
  kh_alive "$1" && [ "$(cat "/proc/$1/comm" 2>/dev/null)" = Xvfb ] &&
    { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep -q -x -F "KH_XVFB_RUN=$2"
}
# start_held CLONE: a test run whose probe holds until $work/hold is gone.
start_held() { # CLONE [VAR=value...]
  local clone="$1"
  shift
  : >"$work/hold"
  rm -f "$work/hold.started"
  start test.sh "$clone" GUARD_HOLD="$work/hold" "$@"
  wait_for "$work/hold.started" 60 "the held run's probe"
}

a="$work/a b"
make_clone "$a"

echo "-- a test run in a clone, and with a build folder named through KH_BUILD"
run "$a" test.sh
expect_pass "the clone's first run"
[ "$(cat "$a/build/probe.log" 2>/dev/null)" = "$(cd "$a/build" && pwd -P)" ] || fail "the probe did not run in the clone's build folder"
mkdir "$work/named"
run "$a" test.sh KH_BUILD="$work/named"
expect_pass "a new folder named through KH_BUILD"
run "$a" test.sh KH_BUILD="$work/named"
expect_pass "the same folder, made by the first run"

echo "-- a stale socket-folder name, or its folder holding something, ends no run"
mkdir -p "$work/tmp2"
printf 'wine-Gone01' >"$a/build/wineprefix/wineserver"
run "$a" test.sh TMPDIR="$work/tmp2"
expect_pass "a run after the prefix's socket folder was removed"
[ -e "$a/build/wineprefix/wineserver" ] && fail "the stale socket-folder name stayed in the prefix"
mkdir "$work/tmp2/wine-Held01"
echo "keep" >"$work/tmp2/wine-Held01/other"
printf 'wine-Held01' >"$a/build/wineprefix/wineserver"
run "$a" test.sh TMPDIR="$work/tmp2"
expect_pass "a run whose prefix names a socket folder holding something"
grep -q -x -F "== left in the temporary folder: $work/tmp2/wine-Held01 still holds other" "$work/out" ||
  { fail "no line says what the socket folder still holds"; show; }
[ -f "$work/tmp2/wine-Held01/other" ] || fail "the run removed what the socket folder held"
rm -rf "$work/tmp2"

echo "-- a run that fails says which step, in one line"
run "$a" demo.sh KH_DEMO_PREBUILT=1 GUARD_WINE_FAIL=hvnsim.exe
expect_refusal "a demo whose device library fails" "^== FAILED: sim reset .*(demo.sh line [0-9]*): .* ended with exit code 3$"
run "$a" test.sh -- -R no-such-test
expect_refusal "a test run whose pattern matches no test" "^== no test matches ctest's arguments: -R no-such-test$"

echo "-- a demo ends 0 only with its results kept"
# The fake Wine plays the service: the demo runs start to end.
run "$a" demo.sh KH_DEMO_PREBUILT=1 GUARD_SERVICE=1
if [ $rc -ne 0 ] || ! grep -q 'ServiceStop Exit' "$a/build/demo/Keelhouse.log" 2>/dev/null ||
   ! grep -q -e '--refreshed' "$a/build/demo/Pressed.rec" 2>/dev/null; then
  fail "the played demo ended with exit code $rc, or without its log and record in $a/build/demo"
  show
fi
run "$a" demo.sh KH_DEMO_PREBUILT=1 GUARD_SERVICE=1 KH_DEMO_OUT="$work/results" GUARD_BREAK="$work/results"
expect_refusal "a demo whose results folder went while it ran" \
  "^== FAILED: could not write the service's log to $work/results/Keelhouse.log$"

echo "-- a program the run needs, off PATH although its package is installed, is named at once, alone"
farm="$work/farm"
mkdir -p "$farm"
ln -s /usr/bin/* "$farm/"
rm -f "$farm/xdpyinfo"
for script in test.sh demo.sh; do
  start=$SECONDS
  run "$a" $script PATH="$fake:$farm" KH_DISPLAY_WAIT=40 KH_DEMO_PREBUILT=1
  expect_refusal "$script without xdpyinfo on PATH" "^== the program xdpyinfo (package x11-utils) is not on PATH"
  [ "$(grep -c . "$work/out")" -eq 1 ] || { fail "$script without xdpyinfo said more than one line"; show; }
  [ $((SECONDS - start)) -lt 30 ] || fail "$script without xdpyinfo took $((SECONDS - start)) s to say so"
done

echo "-- folders named through an option that the scripts did not make"
mkdir -p "$work/mine/sub"
echo "keep" >"$work/mine/keep.txt"
echo "keep" >"$work/mine/sub/keep.txt"
before="$(snapshot "$work/mine")"
for row in "test.sh KH_BUILD" "demo.sh KH_DEMO_OUT"; do
  set -- $row
  run "$a" "$1" "$2=$work/mine" KH_DEMO_PREBUILT=1
  expect_refusal "$1 with $2 naming a folder of the user's" "$2=.* is not empty and was not made by these scripts"
  [ "$(snapshot "$work/mine")" = "$before" ] || fail "$1 with $2 changed the user's folder"
  run "$a" "$1" "$2=$work/mine/keep.txt" KH_DEMO_PREBUILT=1
  expect_refusal "$1 with $2 naming a file" "^== $2=.* is not a folder$"
done

# The clone's default build folder, holding only files of the user's.
d="$work/d"
make_clone "$d"
mkdir "$d/build"
echo "keep" >"$d/build/notes.txt"
run "$d" test.sh
expect_refusal "a default build folder of the user's" "the build folder .* is not empty and was not made by these scripts"
[ "$(ls -A "$d/build")" = notes.txt ] || fail "test.sh changed a default build folder of the user's: $(ls -A "$d/build")"

echo "-- a clone path the tools cannot carry is refused before anything is made"
i=0
for c in "'" '"' '$' '*' '\' '`' ';' '?'; do
  i=$((i + 1))
  parent="$work/path$i x${c}y"
  make_clone "$parent/clone"
  run "$parent/clone" test.sh
  expect_refusal "a clone path holding $c" "cannot carry: .*[$c]"
  [ "$(grep -c . "$work/out")" -eq 1 ] || { fail "the refusal for $c is not one line"; show; }
  [ -e "$parent/clone/build" ] && fail "a build folder was made in a clone path holding $c"
  [ "$(ls -A "$parent")" = clone ] || fail "something was made beside the clone holding $c: $(ls -A "$parent")"
done

echo "-- a copied clone, then a moved one, leave the original untouched"
snap_a="$(snapshot "$a")"
b="$work/b"
cp -a "$a" "$b"
run "$b" test.sh
expect_pass "the copied clone's run"
grep -q "configured for $a .*configuring a fresh one" "$work/out" || { fail "the copied clone's run did not say its build folder was another clone's"; show; }
grep -q "$b/build" "$b/build/CMakeCache.txt" || fail "the copied clone's build folder was not configured for it"
[ "$(cat "$b/build/probe.log" 2>/dev/null)" = "$(cd "$b/build" && pwd -P)" ] || fail "the copied clone's probe ran elsewhere: $(cat "$b/build/probe.log" 2>/dev/null)"
run "$b" test.sh KH_BUILD="$a/build"
expect_refusal "the copied clone with KH_BUILD naming the original's folder" "belongs to the clone in $a"
mv "$b" "$work/c"
run "$work/c" test.sh
expect_pass "the moved clone's run"
grep -q "configured for $b " "$work/out" || { fail "the moved clone's run did not say its build folder was configured elsewhere"; show; }
[ "$(snapshot "$a")" = "$snap_a" ] || { fail "the original clone changed:"; diff <(echo "$snap_a") <(snapshot "$a") | head -n 20; }

echo "-- folder options name only this clone's folder of their kind, outside any build folder"
# Another clone's build folder, this clone's build as a results folder,
# places inside a build folder (its runs empty what they find there) but
# its own results folder, and a folder holding a build folder.
c="$work/c"
mkdir -p "$a/build/run/demo" "$work/holder/old/build"
( source "$a/scripts/own.sh" && kh_mark_as "$a/build/run/demo" "demo run" && kh_mark_as "$work/holder" "demo output" )
echo "keep" >"$a/build/run/demo/keep.txt"
echo "CMAKE_HOME_DIRECTORY:INTERNAL=$work/old" >"$work/holder/old/build/CMakeCache.txt"
while IFS='|' read -r script var dir says; do
  before="$(snapshot "$dir")"
  run "$a" "$script" "$var=$dir" KH_DEMO_PREBUILT=1
  expect_refusal "$script with $var=$dir" "^== $var=$dir $says"
  [ "$(grep -c . "$work/out")" -eq 1 ] || { fail "the refusal of $var=$dir is not one line"; show; }
  [ "$(snapshot "$dir")" = "$before" ] || fail "$script with $var changed $dir"
done <<EOF2
demo.sh|KH_DEMO_OUT|$c/build|was made by the scripts of the clone in $c as a build folder: 
demo.sh|KH_DEMO_OUT|$a/build|was made by the scripts of the clone in $a as a build folder: 
demo.sh|KH_DEMO_OUT|$c/build/run|lies in the build folder $c/build, 
demo.sh|KH_DEMO_OUT|$c/build/demo|lies in the build folder $c/build, 
demo.sh|KH_DEMO_OUT|$a/build/run/demo|lies in the build folder $a/build, 
demo.sh|KH_DEMO_OUT|$a/build/private/results|lies in the build folder $a/build, 
demo.sh|KH_DEMO_OUT|$work/holder|holds the build folder $work/holder/old/build: 
test.sh|KH_BUILD|$a/build/run/demo|lies in the build folder $a/build, 
test.sh|KH_BUILD|$c/build/private/b|lies in the build folder $c/build, 
EOF2

echo "-- a demo keeps to its clone's run folder, whatever another clone's holds"
# Another clone's idle run folder, named as the old option for the demo's
# run did; the other clone's test run starts there while the demo runs,
# and goes on after the demo was interrupted.
rm -rf "$a/build/run/demo" "$c/build/run"
mkdir "$c/build/run"
held_out="$work/demo.out"
start demo.sh "$a" KH_DEMO_PREBUILT=1 KH_DEMO_RUN="$c/build/run"
demo=$held
if wait_line 'installing and starting the service' 60 "the demo's service start"; then
  held_out="$work/held.out"
  start_held "$c"
  other=$held
  xvfb="$(cat "$c/build/run/tests/xvfb.pid" 2>/dev/null)"
  kill -INT -- -$demo
  held=$demo
  held_out="$work/demo.out"
  wait_end 60 "the interrupted demo"
  is_xvfb_of "$xvfb" "$c/build/run/tests" || fail "the demo ended the other clone's X server"
  [ -d "$c/build/run/tests/prefix" ] || fail "the demo removed the other clone's running test prefix"
  rm -f "$work/hold"
  held=$other
  held_out="$work/held.out"
  wait_end 60 "the other clone's test run"
  cp "$work/held.out" "$work/out"
  expect_pass "the other clone's test run, beside the demo"
else
  kill -INT -- -$demo 2>/dev/null
  wait $demo
fi
held_out="$work/held.out"

echo "-- a second demo writing to the results folder of a demo that runs"
# The first demo holds at its service's start, which the fake Wine never
# makes; the second, of the same clone in its other build folder, names the
# first one's results folder.
start demo.sh "$a" KH_DEMO_PREBUILT=1
if wait_line 'installing and starting the service' 60 "the first demo's service start"; then
  before="$(snapshot "$a/build/demo")"
  run "$a" demo.sh KH_DEMO_PREBUILT=1 KH_BUILD="$work/named" KH_DEMO_OUT="$a/build/demo"
  expect_refusal "a second demo into a running demo's results folder" "^== another demo is writing its results to $a/build/demo$"
  [ "$(snapshot "$a/build/demo")" = "$before" ] || fail "the second demo changed the running demo's results folder"
fi
kill -INT -- -$held 2>/dev/null
wait_end 60 "the first demo"

echo "-- a copied clone's demo keeps its results through its build"
# Its build empties the build folder configured for the original clone.
e="$work/e"
cp -a "$a" "$e"
run "$e" demo.sh GUARD_SERVICE=1
grep -q "configured for $a .*configuring a fresh one" "$work/out" || { fail "the copied clone's demo did not configure afresh"; show; }
if [ $rc -ne 0 ] || ! grep -q 'ServiceStop Exit' "$e/build/demo/Keelhouse.log" 2>/dev/null; then
  fail "the copied clone's demo ended with exit code $rc, its log in $e/build/demo: $(ls -A "$e/build/demo" 2>&1 | paste -s -d ' ')"
  show
fi
[ -f "$e/build/demo/.kh-lock" ] || fail "the copied clone's results folder lost its lock"

echo "-- ctest on its own runs programs side by side"
# Four programs under -j4, each waiting until all four have started; the
# prefix's socket folder goes once they have ended.
j="$work/j"
mkdir -p "$j/prefix" "$work/tmpj" && cp -a "$root/scripts" "$j/"
cat >"$j/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(side NONE)
enable_testing()
foreach(n 1 2 3 4)
  add_test(NAME meet${n} COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh meet)
  set_tests_properties(meet${n} PROPERTIES TIMEOUT 60 ENVIRONMENT "KH_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endforeach()
EOF
cmake -S "$j" -B "$j/build" -G Ninja >/dev/null 2>&1 || fail "the side-by-side project did not configure"
(cd "$j/build" && env -u WINEPREFIX -u KH_RUN_DIR PATH="$fake:$PATH" TMPDIR="$work/tmpj" KH_WINEPREFIX="$j/prefix" \
  GUARD_SOCKETS=1 GUARD_MEET="$work/met" GUARD_MEET_COUNT=4 timeout -k 5 200 ctest -j4 --output-on-failure </dev/null) >"$work/out" 2>&1
rc=$?
[ $rc -eq 0 ] || { fail "ctest -j4 on its own: exit code $rc (its programs ran one at a time)"; show; }
start=$SECONDS
while [ -n "$(ls -A "$work/tmpj")" ]; do
  if [ $((SECONDS - start)) -ge 30 ]; then
    fail "ctest on its own left in the temporary folder after 30 s: $(ls -A "$work/tmpj")"
    break
  fi
  sleep 0.1
done

echo "-- Ctrl+C or TERM, then both during the clean-up: it finishes, and the run says why it ended"
# The run's Wine server takes its time to end: the signal, then Ctrl+C and
# TERM while the clean-up waits for it. The clean-up still ends the run's X
# server, removes its prefix and its socket folder. A run started with the
# signal ignored, as a script's background command is, ends the same way:
# ctest starts its tests with the signals at their defaults, so they end.
mkdir -p "$work/tmpc"
while read -r script ignored signal code says; do
  : >"$work/wshold"
  rm -f "$work/wshold.started"
  vars=(GUARD_SOCKETS=1 GUARD_WINESERVER_HOLD="$work/wshold" TMPDIR="$work/tmpc")
  what="$script ($ignored ignored at its start), $signal then Ctrl+C and TERM"
  [ "$ignored" = none ] || start_env=(--default-signal=INT,TERM --ignore-signal="$ignored")
  if [ $script = test.sh ]; then
    dir="$a/build/run/tests"
    start_held "$a" "${vars[@]}"
  else
    dir="$a/build/run/demo"
    start demo.sh "$a" KH_DEMO_PREBUILT=1 "${vars[@]}"
    wait_line 'installing and starting the service' 60 "the demo's service start"
  fi
  start_env=(--default-signal=INT,TERM)
  xvfb="$(cat "$dir/xvfb.pid" 2>/dev/null)"
  kill -$signal -- -$held
  if wait_for "$work/wshold.started" 60 "the clean-up of $what"; then
    kill -INT -- -$held
    kill -TERM -- -$held
  fi
  rm -f "$work/wshold" "$work/hold"
  wait_end 60 "$what"
  cp "$work/held.out" "$work/out"
  if [ $rc -ne $code ] || ! grep -q -x "== $says" "$work/out" || grep -q 'FAILED' "$work/out"; then
    fail "$what: exit code $rc, not $code with '== $says' and no failure"
    show
  fi
  [ -n "$xvfb" ] && kh_alive "$xvfb" && { fail "$what: its X server still runs"; started+=("$xvfb"); }
  [ -e "$dir/prefix" ] && fail "$what: its prefix stayed in $dir"
  [ -z "$(ls -A "$work/tmpc")" ] || fail "$what: left in the temporary folder: $(ls -A "$work/tmpc")"
done <<EOF2
test.sh none INT 130 interrupted
demo.sh none INT 130 interrupted
test.sh INT INT 130 interrupted
demo.sh INT INT 130 interrupted
test.sh TERM TERM 143 terminated
EOF2

echo "-- a full run folder: the reason in a few lines, nothing left behind"
# The run folder on a small file system of its own (a mount namespace: it
# goes with the run), too small for the prefix's copy.
f="$work/f"
make_clone "$f"
run "$f" test.sh GUARD_PREFIX_FILES=300
expect_pass "the run that made a prefix of 300 files"
mkdir -p "$work/tmpf"
full() { # the run in a mount namespace whose build/run holds 256 KiB
  mount -t tmpfs -o size=256k tmpfs "$1/build/run" || exit 97
  env -u KH_BUILD -u WINEPREFIX -u DISPLAY PATH="$fake:$PATH" TMPDIR="$work/tmpf" GUARD_SOCKETS=1 \
    timeout -k 5 120 bash "$1/scripts/test.sh" </dev/null >"$work/out" 2>&1
  rc=$?
  ls -A "$1/build/run" >"$work/full.left"
  exit $rc
}
unshare -m bash -c "$(declare -f full); work='$work' fake='$fake'; full \"\$1\"" full "$f" 2>"$work/unshare.err"
rc=$?
if [ $rc -eq 97 ] || grep -q -i 'unshare' "$work/unshare.err"; then
  echo "-- skipped: no mount namespace for a small file system here: $(cat "$work/unshare.err")"
else
  expect_refusal "a run whose run folder is full" "^== could not copy the Wine prefix "
  grep -q 'No space left on device' "$work/out" || { fail "the full run folder's reason is not named"; show; }
  [ "$(grep -c . "$work/out")" -le 8 ] || { fail "the full run folder took $(grep -c . "$work/out") lines to say why"; show | tail -n 8; }
  [ "$(cat "$work/full.left")" = "$KH_MARK" ] || fail "the full run left in its run folder: $(paste -s -d ' ' "$work/full.left")"
  [ -z "$(ls -A "$work/tmpf")" ] || fail "the full run left in the temporary folder: $(ls -A "$work/tmpf")"
fi

echo "-- a second test run in a clone where one runs"
start_held "$a"
xvfb="$(cat "$a/build/run/tests/xvfb.pid" 2>/dev/null)"
run "$a" test.sh
expect_refusal "the second test run" "^== another test run is running in this clone$"
is_xvfb_of "$xvfb" "$a/build/run/tests" || fail "the second test run ended the first one's X server"
[ -d "$a/build/run/tests/prefix" ] || fail "the second test run removed the first one's prefix"
rm -f "$work/hold"
wait $held
rc=$?
cp "$work/held.out" "$work/out"
expect_pass "the first test run, beside the refused one"

echo "-- ctest on its own beside a test run in one build folder: each keeps its own private runs"
# ctest on its own holds a private run and a program in the shared prefix
# while a test run with a private test of its own starts and ends.
s="$work/s"
make_clone "$s"
cat >>"$s/CMakeLists.txt" <<'EOF'
add_test(NAME quick_private COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/run-private.sh 640x480 ${CMAKE_BINARY_DIR}/bin/quick.exe)
add_test(NAME held_private COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/run-private.sh 640x480 ${CMAKE_BINARY_DIR}/bin/held.exe)
add_test(NAME held_shared COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh ${CMAKE_BINARY_DIR}/bin/held.exe)
set_tests_properties(quick_private held_private held_shared PROPERTIES ENVIRONMENT "KH_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
EOF
run "$s" test.sh -- -E '^held'
expect_pass "the first test run of a clone with private tests"
held_count() { ls "$work/held.started" 2>/dev/null | wc -l; }
wait_held() { # COUNT WHAT: until COUNT held programs have started
  local start=$SECONDS
  until [ "$(held_count)" -ge "$1" ]; do
    if [ $((SECONDS - start)) -ge 60 ]; then fail "$2: $(held_count) of $1 held programs started within 60 s"; return 1; fi
    sleep 0.1
  done
}
: >"$work/held"
rm -rf "$work/held.started"
set -m
(cd "$s/build" && exec env --default-signal=INT,TERM -u WINEPREFIX -u DISPLAY -u KH_RUN_DIR PATH="$fake:$PATH" \
  KH_WINEPREFIX="$s/build/wineprefix" GUARD_HELD="$work/held" timeout -k 5 120 ctest -j2 -R '^held' --output-on-failure) \
  </dev/null >"$work/alone.out" 2>&1 &
alone=$!
set +m
if wait_held 2 "ctest on its own"; then
  theirs="$(cd "$s/build/private" && ls -d run.* output.* 2>/dev/null | paste -s -d ' ')"
  xvfb="$(cat "$s"/build/private/run.*/xvfb.pid 2>/dev/null)"
  run "$s" test.sh -- -E '^held'
  expect_pass "the test run beside ctest on its own"
  for e in $theirs; do
    [ -e "$s/build/private/$e" ] || fail "the test run removed $e of ctest on its own"
  done
  [ -n "$xvfb" ] && is_xvfb_of "$xvfb" "$(echo "$s"/build/private/run.*)" ||
    fail "the test run ended the X server of ctest on its own's private run"
  # A service in the prefix where ctest on its own runs a program may be
  # that run's: the test run does not make the prefix anew under it.
  reg="$s/build/wineprefix/system.reg"
  cp "$reg" "$work/system.reg"
  echo '"ImagePath"="C:\\\\KeelhouseTestHost.exe"' >>"$reg"
  run "$s" test.sh -- -E '^held'
  expect_refusal "a test run whose prefix holds a service while ctest on its own runs in it" \
    "^== ctest on its own runs programs in the Wine prefix $s/build/wineprefix, which holds a service"
  grep -q KeelhouseTestHost "$reg" 2>/dev/null || fail "the test run made anew the prefix that ctest on its own runs in"
  cp "$work/system.reg" "$reg"
fi
rm -f "$work/held"
start=$SECONDS
while kill -0 $alone 2>/dev/null; do
  if [ $((SECONDS - start)) -ge 60 ]; then fail "ctest on its own did not end within 60 s"; kill -KILL -- -$alone; break; fi
  sleep 0.1
done
wait $alone
rc=$?
[ $rc -eq 0 ] && grep -q '100% tests passed' "$work/alone.out" ||
  { fail "ctest on its own beside the test run: exit code $rc"; sed 's/^/   | /' "$work/alone.out"; }

echo "-- a program ctest on its own starts while a test run makes the prefix anew waits for the new prefix"
# The test run holds right after its check, the prefix's use lock taken
# (KH_TEST_REMAKE_HOLD); ctest on its own starts a program in the prefix
# then: it waits for the lock until the prefix is made anew, and runs there
# to its end.
reg="$s/build/wineprefix/system.reg"
echo '"ImagePath"="C:\\\\KeelhouseTestHost.exe"' >>"$reg"
: >"$work/remake"
rm -f "$work/remake.started"
start test.sh "$s" KH_TEST_REMAKE_HOLD="$work/remake" -- -E '^held'
tests=$held
if wait_for "$work/remake.started" 60 "the test run's hold after its check of the prefix"; then
  : >"$work/held"
  rm -rf "$work/held.started"
  set -m
  (cd "$s/build" && exec env --default-signal=INT,TERM -u WINEPREFIX -u DISPLAY -u KH_RUN_DIR PATH="$fake:$PATH" \
    KH_WINEPREFIX="$s/build/wineprefix" GUARD_HELD="$work/held" timeout -k 5 120 ctest -R '^held_shared$' --output-on-failure) \
    </dev/null >"$work/alone.out" 2>&1 &
  alone=$!
  set +m
  # Until ctest on its own waits for a lock (one of its processes, known by
  # its environment), or its program has started.
  waits() {
    local p
    for p in $(awk '$2 == "->" && $3 == "FLOCK" { print $6 }' /proc/locks); do
      { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -q -x -F "GUARD_HELD=$work/held" && return 0
    done
    return 1
  }
  start=$SECONDS
  until waits || [ "$(held_count)" -gt 0 ]; do
    if [ $((SECONDS - start)) -ge 60 ]; then fail "ctest on its own neither waited for a lock nor started its program within 60 s"; break; fi
    sleep 0.1
  done
  [ "$(held_count)" -eq 0 ] || fail "ctest on its own started its program in the prefix that the test run was making anew"
  rm -f "$work/remake"
  if wait_held 1 "ctest on its own, once the prefix was made anew"; then
    grep -q KeelhouseTestHost "$reg" 2>/dev/null && fail "ctest on its own's program started before the prefix was made anew"
  fi
  wait_end 120 "the test run that made the prefix anew"
  cp "$work/held.out" "$work/out"
  expect_pass "the test run that made the prefix anew beside ctest on its own"
  grep -q -x "== the Wine prefix holds a service an earlier run left behind: making it anew" "$work/out" ||
    fail "the test run did not make the prefix anew"
  rm -f "$work/held"
  held=$alone
  held_out="$work/alone.out"
  wait_end 60 "ctest on its own beside the test run that made the prefix anew"
  held_out="$work/held.out"
  [ $rc -eq 0 ] && grep -q '100% tests passed' "$work/alone.out" ||
    { fail "ctest on its own beside the test run that made the prefix anew: exit code $rc"; sed 's/^/   | /' "$work/alone.out"; }
else
  rm -f "$work/remake"
  held=$tests
  wait_end 120 "the test run that was to make the prefix anew"
fi
rm -f "$work/held" "$work/remake"

echo "-- a killed private run: the next test run ends what it left and removes its folder"
: >"$work/held"
rm -rf "$work/held.started"
set -m
env --default-signal=INT,TERM -u WINEPREFIX -u DISPLAY -u KH_RUN_DIR PATH="$fake:$PATH" KH_WINEPREFIX="$s/build/wineprefix" \
  KH_BIN_DIR="$s/build/bin" GUARD_HELD="$work/held" bash "$s/scripts/run-private.sh" 640x480 "$s/build/bin/held.exe" \
  </dev/null >/dev/null 2>&1 &
killed=$!
set +m
if wait_held 1 "the private run to be killed"; then
  program="$(ls "$work/held.started")"
  left="$(echo "$s"/build/private/run.*)"
  xvfb="$(cat "$left/xvfb.pid" 2>/dev/null)"
  kill -KILL $killed
  wait $killed 2>/dev/null
  run "$s" test.sh -- -E '^held'
  expect_pass "the test run after a killed private run"
  [ -e "$left" ] && fail "the killed private run's folder $left stayed"
  [ -n "$xvfb" ] && kh_alive "$xvfb" && { fail "the killed private run's X server $xvfb still runs"; started+=("$xvfb"); }
  kh_alive "$program" && { fail "the killed private run's program $program still runs"; started+=("$program"); }
fi
rm -f "$work/held"

echo "-- a killed run: the next run ends its X server, and no process that does not prove itself"
for round in own unrelated; do
  start_held "$a"
  xvfb="$(cat "$a/build/run/tests/xvfb.pid" 2>/dev/null)"
  kill -KILL $held
  wait $held 2>/dev/null
  rm -f "$work/hold"
  if [ $round = unrelated ]; then
    # The killed run's pid file names, by now, an X server that is not its own.
    started+=("$xvfb")
    Xvfb -displayfd 3 -nolisten tcp 3>"$work/other.display" >/dev/null 2>&1 &
    other=$!
    started+=("$other")
    echo "$other" >"$a/build/run/tests/xvfb.pid"
  fi
  run "$a" test.sh
  expect_pass "the run after a killed one ($round)"
  if [ $round = own ]; then
    kh_alive "$xvfb" && { fail "the killed run's X server $xvfb still runs"; started+=("$xvfb"); }
  else
    kh_alive "$other" || fail "an unrelated X server named in a stale pid file was ended"
    grep -q "left alone: process $other " "$work/out" || { fail "no line says the unrelated process was left alone"; show; }
  fi
done

echo "-- nothing left in the temporary folder"
mkdir -p "$work/tmp" "$work/nox"
printf '#!/bin/sh\nexit 1\n' >"$work/nox/Xvfb"
chmod +x "$work/nox/Xvfb"
run "$a" test.sh TMPDIR="$work/tmp" PATH="$work/nox:$fake:$PATH"
expect_refusal "a run whose X server fails" "needs an X display"
[ -z "$(ls -A "$work/tmp")" ] || fail "a run whose X server failed left in the temporary folder: $(ls -A "$work/tmp")"
: >"$work/hold"
rm -f "$work/hold.started"
set -m
env PATH="$fake:$PATH" TMPDIR="$work/tmp" KH_BIN_DIR="$a/build/bin" GUARD_WINE_HOLD="$work/hold" \
  bash "$a/scripts/wine-run.sh" "$a/build/bin/program.exe" </dev/null >/dev/null 2>&1 &
runner=$!
set +m
wait_for "$work/hold.started" 60 "the held program's start"
kill -KILL -- -$runner
wait $runner 2>/dev/null
rm -f "$work/hold"
[ -z "$(ls -A "$work/tmp")" ] || fail "a test killed at its time-out left in the temporary folder: $(ls -A "$work/tmp")"

echo "-- refusals that say why"
run "$a" test.sh KH_BUILD="$work/wineboot" GUARD_WINEBOOT_FAIL=1
expect_refusal "a prefix Wine cannot create" "Wine could not create the prefix"
grep -q "could not load kernel32.dll" "$work/out" || { fail "Wine's own lines are not shown"; show; }
# Without root and without sudo: the tools up to the package check, and none other.
nosudo="$work/nosudo"
mkdir -p "$nosudo"
for t in timeout bash dirname realpath cat ls sed head mkdir flock grep cksum cut tr find; do
  ln -s "$(command -v $t)" "$nosudo/$t"
done
printf '#!/bin/sh\necho 1000\n' >"$nosudo/id"
printf '#!/bin/sh\nexit 1\n' >"$nosudo/dpkg-query"
chmod +x "$nosudo/id" "$nosudo/dpkg-query"
run "$a" test.sh PATH="$nosudo"
expect_refusal "missing packages without root or sudo" "missing packages: cmake .*install them as root: apt-get install cmake"

for p in "${started[@]}"; do kill "$p" 2>/dev/null; done
if [ $failed -ne 0 ]; then
  echo "-- the held run's output (last 20 lines):"
  tail -n 20 "$work/held.out" 2>/dev/null
fi
rm -rf "$work"
[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
