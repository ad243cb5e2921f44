#!/usr/bin/env bash
# Builds everything, installs the service as an administrator's installer
# would (into C:\Program Files of a private copy of the project's Wine prefix)
# beside the simulated device library, starts it fully (ready event set),
# presses a button that runs its configured program, refreshes the
# configuration as the configuration program does and presses again, then
# stops and removes the service and prints what it logged. Every step has a
# bound: a step that does not happen is named with the service's own lines
# about it, and the demo ends non-zero. Every way out removes the service and
# stops what the demo started.
#
#   KH_DEMO_PREBUILT=1   the tree is built already: no package check, no build
#   KH_DEMO_OUT=DIR      where its results stay (default build/demo)
#   KH_DEMO_KEEP_PREFIX=1  leave the stopped prefix in build/run/demo for a check
# The demo runs in its build folder's run/demo. A results folder named here
# must be new, empty or one an earlier demo of this clone made, and lie in no
# build folder but as that folder's demo.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
kh_default_signals "$0" "$@"

run="$KH_BUILD/run/demo"
out="$(kh_abs "${KH_DEMO_OUT:-$KH_BUILD/demo}")"
kh_build_dir
kh_check_path KH_DEMO_OUT "$out"
[ -z "${KH_DEMO_OUT:-}" ] || kh_check_place "$out" "KH_DEMO_OUT=$out" "demo output"
kh_check_folder "$out" "KH_DEMO_OUT=$out" "${KH_DEMO_OUT:+1}" "demo output"
# One demo at a time in a clone's run folder, and in a results folder. The
# locks stay in the folders, which the demo empties but keeps.
kh_claim "$KH_BUILD/run" runs
kh_claim "$run" "demo run"
kh_run_lock "$run/.kh-lock" "another demo is running in this clone"
results_locked() { [ -f "$out/.kh-lock" ] && ! flock -n "$out/.kh-lock" true; }
! results_locked || kh_refuse "another demo is writing its results to $out"

if [ "${KH_DEMO_PREBUILT:-0}" != 1 ]; then
  kh_install_deps
  kh_build
fi
# Claimed after the build: a build folder configured for a copied clone is
# emptied by the build, and the default results folder with it.
kh_check_folder "$out" "KH_DEMO_OUT=$out" "${KH_DEMO_OUT:+1}" "demo output"
kh_claim "$out" "demo output"
exec 9>>"$out/.kh-lock"
flock -n 9 || kh_refuse "another demo is writing its results to $out"
bin="$KH_BUILD/bin"
for f in Keelhouse.exe HvnApi64.dll HIDdAPI.dll hvnsim.exe Recorder.exe CtwSignal.exe; do
  [ -f "$bin/$f" ] || { echo "demo: $bin/$f is missing: build the tree first" >&2; exit 1; }
done

service=Keelhouse
export HVNSIM_NAME=KeelhouseDemo
sim() { wine "$bin/hvnsim.exe" "$@" </dev/null; }

installed=0
svcdir="" log="" errlog="" rec=""
# -c: a line the service is still writing may end in half a character.
show_log() { [ -n "$log" ] && [ -f "$log" ] && iconv -c -f UTF-16 -t UTF-8 "$log" 2>/dev/null | tr -d '\r' || true; }
show_text() { # UTF-16 or plain
  [ -f "$1" ] || return 0
  if [ "$(head -c 2 "$1" | od -An -tx1 | tr -d ' ')" = fffe ]; then
    iconv -c -f UTF-16 -t UTF-8 "$1" 2>/dev/null | tr -d '\r'
  else
    tr -d '\r' <"$1"
  fi
}
service_state() { wine sc query "$service" </dev/null 2>&1 | tr -d '\r' || true; }

# What the service said about a step that did not happen.
explain() {
  echo "-- the service's state (sc query $service):"
  local state
  state="$(service_state | grep -E 'STATE|EXIT_CODE')" || state="   not installed"
  sed 's/^ */   /' <<<"$state"
  if [ -n "$errlog" ] && [ -s "$errlog" ]; then
    echo "-- its error log ($errlog):"
    show_text "$errlog" | tail -n 20 | sed 's/^/   /'
  fi
  echo "-- its refusals and failures (debug log):"
  show_log | grep -a -E -i 'refused|fail|error|denied' | tail -n 20 | sed 's/^/   /' || true
}

# step BOUND WHAT COMMAND...: waits until COMMAND succeeds; at the bound it
# names the step, shows what the service said, and ends the demo.
step() {
  local bound="$1" what="$2" start=$SECONDS
  shift 2
  until "$@"; do
    if [ $((SECONDS - start)) -ge "$bound" ]; then
      kh_log "FAILED: $what did not happen within $bound s"
      explain
      exit 1
    fi
    sleep 0.2
  done
}

# save WHAT FILE COMMAND...: COMMAND's output into FILE; a demo that could
# not keep it fails, naming it.
save() {
  local what="$1" file="$2"
  shift 2
  if ! { "$@" >"$file"; } 2>/dev/null; then
    kh_log "FAILED: could not write $what to $file"
    [ "$rc" -ne 0 ] || rc=1
  fi
}
# iconv -c fails on a half-written last character, which it drops: only
# the write counts.
log_text() { { iconv -c -f UTF-16 -t UTF-8 "$log" 2>/dev/null || true; } | tr -d '\r'; }

cleanup() {
  rc=$?
  # Every step of the way out is tried, whatever failed before it, and says
  # so on the demo's own output (a signal can come while a step's output is
  # sent elsewhere). Once begun, it finishes: a further Ctrl+C or TERM waits
  # for it (the commands it starts ignore them too).
  trap '' INT TERM
  trap - EXIT ERR
  set +e
  exec 1>&7 2>&8
  if [ "$installed" = 1 ]; then
    kh_log "removing the service after a failed or interrupted run"
    wine "$svcdir_win\\Keelhouse.exe" -remove </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "$log" ]; then
    if [ -f "$log" ]; then save "the service's log" "$out/Keelhouse.log" log_text; fi
    if [ -f "$rec" ]; then save "the button program's record" "$out/Pressed.rec" tr -d '\r' <"$rec"; fi
  fi
  kh_stop_wine
  kh_stop_xvfb
  if [ "${KH_DEMO_KEEP_PREFIX:-0}" = 1 ]; then rm -f "$run/xvfb.pid"; else kh_run_dir_clear "$run"; fi
  exit "$rc"
}
exec 7>&1 8>&2
KH_ERR_FD=8
trap cleanup EXIT
trap 'kh_log "interrupted" >&7; exit 130' INT
trap 'kh_log "terminated" >&7; exit 143' TERM

kh_run_start "$run" 0 "demo run"

# Where an administrator's installer puts the service, and a program of the
# administrator's for the button: not the checkout, which under Wine lies on
# Z:, whose root reads as a link (and /tmp as writable by everyone).
drive_c="$WINEPREFIX/drive_c"
svcdir="$drive_c/Program Files/Workhaven/Quillmark"
svcdir_win='C:\Program Files\Workhaven\Quillmark'
progdir="$drive_c/Program Files/Quillmark Demo"
pressed='C:\Program Files\Quillmark Demo\Pressed.exe'
mkdir -p "$svcdir" "$progdir"
rm -f "$out/Keelhouse.log" "$out/Pressed.rec"
cp "$bin/Keelhouse.exe" "$bin/HvnApi64.dll" "$bin/HIDdAPI.dll" "$KH_ROOT/Data/Quillmark.xml" "$svcdir/"
: >"$svcdir/Log.dbg"
printf '%s' "$HVNSIM_NAME" >"$svcdir/hvnsim.name"
log="$svcdir/Log/Keelhouse.log"
errlog="$svcdir/errors/Keelhouse.err"
kh_log "installed the service in $svcdir_win"

sim reset >/dev/null
sim set model QM-T10 >/dev/null

# Button 6 (status bit 5) runs a recorder that writes down its command line.
cp "$bin/Recorder.exe" "$progdir/Pressed.exe"
printf '[Recorder]\r\nDelayMs=0\r\n' >"$progdir/Pressed.ini"
rec="$progdir/Pressed.rec"
button='Software\Workhaven\Quillmark\CurrentFunction\Normal\Button6'
assign() { # hive parameter
  wine reg delete "$1\\$button" /f </dev/null >/dev/null 2>&1 || true
  wine reg add "$1\\$button" /v Name /t REG_SZ /d Program /f </dev/null >/dev/null
  wine reg add "$1\\$button" /v FunctionCode /t REG_DWORD /d 6 /f </dev/null >/dev/null
  wine reg add "$1\\$button" /v AppPath /t REG_SZ /d "$pressed" /f </dev/null >/dev/null
  wine reg add "$1\\$button" /v AppParameter /t REG_SZ /d "$2" /f </dev/null >/dev/null
}
assign HKLM "--configured"

kh_log "installing and starting the service"
installed=1
wine "$svcdir_win\\Keelhouse.exe" -install </dev/null
wine net start "$service" </dev/null >/dev/null 2>&1 || true
ready() { show_log | grep -q 'CreateServiceReadyEvent: success'; }
step 60 "the service's start (its ready event)" ready
show_log | grep -a -E 'GloabInit|init success|Init success|CreateServiceReadyEvent' || true
if show_log | grep -q 'no program it names starts as the system account'; then
  kh_log "note: under Wine every file belongs to the Wine user, so the service trusts no program of" \
    "Quillmark.xml as the system account (the logon screen); on Windows an administrator's installation passes"
fi

runs() { local n; n=$(grep -a -c '^start=' "$rec" 2>/dev/null) || true; echo "${n:-0}"; }
ran() { [ "$(runs)" -ge "$1" ]; }
press6() { # runs WANTED
  sim press 5 >/dev/null
  sim release 5 >/dev/null
  step 60 "button 6's program run number $1" ran "$1"
  echo "the configured program ran with:"
  grep -a '^commandline=' "$rec" | tr -d '\r' | tail -n 1
}

kh_log "pressing button 6: its configured program runs"
press6 1

kh_log "the configuration program gives button 6 a new parameter and signals the service"
refreshes() { show_log | grep -c 'Device::onFreshBtnFunctionsEvent exit' || true; }
before=$(refreshes)
assign HKCU "--refreshed"
wine "$bin/CtwSignal.exe" fresh </dev/null
refreshed() { [ "$(refreshes)" -gt "$before" ]; }
step 60 "the service's refresh" refreshed
press6 2

kh_log "stopping and removing the service"
wine net stop "$service" </dev/null >/dev/null 2>&1 || true
# Stopped, and the service's last line written: the manager reports the stop
# before the service process has finished its log.
stopped() { service_state | grep -q 'STOPPED' && show_log | grep -q 'ServiceStop Exit'; }
step 60 "the service's stop with its last log line ('ServiceStop Exit')" stopped
wine "$svcdir_win\\Keelhouse.exe" -remove </dev/null
# Wine's sc prints nothing for a service that does not exist.
gone() {
  ! service_state | grep -q 'STATE' &&
    ! wine reg query "HKLM\\System\\CurrentControlSet\\Services\\$service" </dev/null >/dev/null 2>&1
}
step 30 "the service's removal" gone
installed=0
echo "the service is stopped and removed"
wine reg delete "HKLM\\$button" /f </dev/null >/dev/null 2>&1 || true
wine reg delete "HKCU\\$button" /f </dev/null >/dev/null 2>&1 || true
show_log | grep -a -E 'GloabUnInit|UnInit exit|unInit exit|FuncMgr::unInit|ServiceStop Exit' || true

kh_log "what the service logged ($out/Keelhouse.log), last 40 lines"
show_log | tail -n 40
kh_log "what the device library was asked (hvnsim journal)"
sim journal
