#!/usr/bin/env bash
# test.sh and demo.sh touch only their own run: no other process, no folder
# they did not make, no other clone; every refusal comes in one line, up
# front, and nothing is left in the temporary folder. Run against a small
# clone of the scripts (a project with one probe test, a Wine that only plays
# its part, a real Xvfb), so that each case takes seconds.
#   run-guard-test.sh
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${KH_BIN_DIR:?}/.." && pwd)"
source "$root/scripts/own.sh"
mkdir -p "$build/private" && kh_mark "$build/private"
work="$(mktemp -d "$build/private/guard.XXXXXX")"
kh_mark "$work"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
started=()    # pids of processes this test started and ends itself

# A Wine that makes a prefix, keeps a run alive until its input ends, and
# otherwise does nothing; GUARD_WINEBOOT_FAIL makes the prefix fail as a
# broken Wine does; GUARD_WINE_HOLD holds a program until that file is gone;
# GUARD_WINE_FAIL fails a command line that holds it.
fake="$work/fake"
mkdir -p "$fake"
cat >"$fake/wine" <<'EOF'
#!/bin/sh
case "$1" in
  wineboot)
    if [ -n "${GUARD_WINEBOOT_FAIL:-}" ]; then echo "wine: could not load kernel32.dll, status c0000135"; exit 53; fi
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts" && : >"$WINEPREFIX/system.reg" ;;
  cmd) [ $# -eq 1 ] && exec cat >/dev/null ;;
esac
case "$*" in *"${GUARD_WINE_FAIL:-//}"*) exit 3 ;; esac
if [ -n "${GUARD_WINE_HOLD:-}" ]; then
  : >"$GUARD_WINE_HOLD.started"
  end=$(($(date +%s) + 120))
  while [ -e "$GUARD_WINE_HOLD" ] && [ "$(date +%s)" -lt $end ]; do sleep 0.1; done
fi
exit 0
EOF
printf '#!/bin/sh\nexit 0\n' >"$fake/wineserver"
chmod +x "$fake/wine" "$fake/wineserver"

make_clone() { # DIR: the scripts and a project whose one test writes down where it ran
  mkdir -p "$1" && cp -a "$root/scripts" "$root/cmake" "$1/" || return 1
  cat >"$1/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(guard NONE)
enable_testing()
add_test(NAME probe COMMAND sh ${CMAKE_SOURCE_DIR}/probe.sh)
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
  env -u KH_BUILD -u KH_DEMO_RUN -u KH_DEMO_OUT -u KH_WINEPREFIX -u WINEPREFIX -u DISPLAY \
    PATH="$fake:$PATH" "${vars[@]}" timeout -k 5 120 bash "$clone/scripts/$script" "$@" </dev/null >"$work/out" 2>&1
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
start_held() {
  : >"$work/hold"
  rm -f "$work/hold.started"
  set -m
  env -u KH_BUILD -u WINEPREFIX -u DISPLAY PATH="$fake:$PATH" GUARD_HOLD="$work/hold" \
    bash "$1/scripts/test.sh" </dev/null >"$work/held.out" 2>&1 &
  held=$!
  set +m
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
mkdir -p "$a/build/bin" "$a/Data"
for f in Keelhouse.exe HvnApi64.dll HIDdAPI.dll hvnsim.exe Recorder.exe CtwSignal.exe; do : >"$a/build/bin/$f"; done
: >"$a/Data/Quillmark.xml"
run "$a" demo.sh KH_DEMO_PREBUILT=1 GUARD_WINE_FAIL=hvnsim.exe
expect_refusal "a demo whose device library fails" "^== FAILED: sim reset .*(demo.sh line [0-9]*): .* ended with exit code 3$"
run "$a" test.sh -- -R no-such-test
expect_refusal "a test run whose pattern matches no test" "^== no test matches ctest's arguments: -R no-such-test$"

echo "-- a program the run needs, off PATH although its package is installed, is named at once"
farm="$work/farm"
mkdir -p "$farm"
ln -s /usr/bin/* "$farm/"
rm -f "$farm/xdpyinfo"
start=$SECONDS
run "$a" test.sh PATH="$fake:$farm" KH_DISPLAY_WAIT=40
expect_refusal "a run without xdpyinfo on PATH" "^== the program xdpyinfo (package x11-utils) is not on PATH"
[ $((SECONDS - start)) -lt 30 ] || fail "the run without xdpyinfo took $((SECONDS - start)) s to say so"

echo "-- folders named through an option that the scripts did not make"
mkdir -p "$work/mine/sub"
echo "keep" >"$work/mine/keep.txt"
echo "keep" >"$work/mine/sub/keep.txt"
before="$(snapshot "$work/mine")"
for row in "test.sh KH_BUILD" "demo.sh KH_DEMO_RUN" "demo.sh KH_DEMO_OUT"; do
  set -- $row
  run "$a" "$1" "$2=$work/mine" KH_DEMO_PREBUILT=1
  expect_refusal "$1 with $2 naming a folder of the user's" "$2=.* is not empty and was not made by these scripts"
  [ "$(snapshot "$work/mine")" = "$before" ] || fail "$1 with $2 changed the user's folder"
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

echo "-- folder options name only this clone's folder of their kind"
# Another clone's build and demo folders, this clone's build as a demo's
# folder, and this clone's demo folder as a build or results folder.
c="$work/c"
mkdir -p "$c/build/run/demo" "$a/build/run/demo"
( source "$c/scripts/own.sh" && kh_mark_as "$c/build/run/demo" "demo run" )
( source "$a/scripts/own.sh" && kh_mark_as "$a/build/run/demo" "demo run" )
echo "keep" >"$c/build/run/demo/keep.txt"
echo "keep" >"$a/build/run/demo/keep.txt"
while IFS='|' read -r script var dir says; do
  before="$(snapshot "$dir")"
  run "$a" "$script" "$var=$dir" KH_DEMO_PREBUILT=1
  expect_refusal "$script with $var naming a folder of $says" "^== $var=.* was made by the scripts of the clone in $says folder: "
  [ "$(grep -c . "$work/out")" -eq 1 ] || { fail "the refusal of $var=$dir is not one line"; show; }
  [ "$(snapshot "$dir")" = "$before" ] || fail "$script with $var changed $dir"
done <<EOF2
demo.sh|KH_DEMO_RUN|$c/build|$c as a build
demo.sh|KH_DEMO_OUT|$c/build|$c as a build
demo.sh|KH_DEMO_RUN|$a/build|$a as a build
demo.sh|KH_DEMO_RUN|$c/build/run/demo|$c as a demo run
demo.sh|KH_DEMO_OUT|$a/build/run/demo|$a as a demo run
test.sh|KH_BUILD|$a/build/run/demo|$a as a demo run
EOF2
# Another clone's test run folder while its run goes on.
start_held "$c"
xvfb="$(cat "$c/build/run/tests/xvfb.pid" 2>/dev/null)"
before="$(snapshot "$c/build/run/tests")"
run "$a" demo.sh KH_DEMO_RUN="$c/build/run/tests" KH_DEMO_PREBUILT=1
expect_refusal "a demo in another clone's running test folder" "^== KH_DEMO_RUN=.* was made by the scripts of the clone in $c as a test run folder: "
is_xvfb_of "$xvfb" "$c/build/run/tests" || fail "the demo ended the other clone's X server"
[ "$(snapshot "$c/build/run/tests")" = "$before" ] || fail "the demo changed the other clone's running test folder"
rm -f "$work/hold"
wait $held
rc=$?
cp "$work/held.out" "$work/out"
expect_pass "the other clone's test run, beside the refused demo"

echo "-- a second demo writing to the results folder of a demo that runs"
# The first demo holds at its service's start, which the fake Wine never makes.
set -m
env -u KH_BUILD -u KH_DEMO_RUN -u KH_DEMO_OUT -u WINEPREFIX -u DISPLAY PATH="$fake:$PATH" KH_DEMO_PREBUILT=1 \
  bash "$a/scripts/demo.sh" </dev/null >"$work/held.out" 2>&1 &
held=$!
set +m
start=$SECONDS
until grep -q 'installing and starting the service' "$work/held.out" 2>/dev/null; do
  if [ $((SECONDS - start)) -ge 60 ] || ! kill -0 $held 2>/dev/null; then
    fail "the first demo did not reach its service's start within 60 s"
    sed 's/^/   | /' "$work/held.out"
    break
  fi
  sleep 0.1
done
if grep -q 'installing and starting the service' "$work/held.out" 2>/dev/null; then
  before="$(snapshot "$a/build/demo")"
  run "$a" demo.sh KH_DEMO_PREBUILT=1 KH_DEMO_RUN="$work/demo2" KH_DEMO_OUT="$a/build/demo"
  expect_refusal "a second demo into a running demo's results folder" "^== another demo is writing its results to $a/build/demo$"
  [ "$(snapshot "$a/build/demo")" = "$before" ] || fail "the second demo changed the running demo's results folder"
fi
kill -INT -- -$held 2>/dev/null
wait $held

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
