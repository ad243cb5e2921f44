#!/usr/bin/env bash
# Builds everything, installs the service under Wine's service manager beside
# the simulated device library, starts it fully (ready event set), presses a
# button that runs its configured program, refreshes the configuration as the
# configuration program does and presses again, prints what the service
# logged, then stops and removes the service.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

kh_install_deps
kh_build
kh_start_xvfb
trap 'kh_stop_wine; kh_stop_xvfb' EXIT
kh_prefix

demo="$KH_BUILD/demo"
bin="$KH_BUILD/bin"
export HVNSIM_NAME=KeelhouseDemo
mkdir -p "$demo"
cp "$bin/Keelhouse.exe" "$bin/HvnApi64.dll" "$bin/HIDdAPI.dll" "$demo/"
[ -f "$KH_ROOT/Data/Quillmark.xml" ] && cp "$KH_ROOT/Data/Quillmark.xml" "$demo/"
: > "$demo/Log.dbg"
printf '%s' "$HVNSIM_NAME" > "$demo/hvnsim.name"
exe="$(winepath -w "$demo/Keelhouse.exe")"
sim() { wine "$bin/hvnsim.exe" "$@"; }

# A service left behind by an interrupted run goes first.
wine "$exe" -remove >/dev/null 2>&1 || true
rm -rf "$demo/Log" "$demo/errors" "$demo/Pressed.rec"
sim reset
sim set model QM-T10

# Button 6 (status bit 5) runs a recorder that writes down its command line.
cp "$bin/Recorder.exe" "$demo/Pressed.exe"
printf '[Recorder]\r\nDelayMs=0\r\n' > "$demo/Pressed.ini"
pressed="$(winepath -w "$demo/Pressed.exe")"
button='Software\Workhaven\Quillmark\CurrentFunction\Normal\Button6'
assign() { # hive parameter
  wine reg delete "$1\\$button" /f >/dev/null 2>&1 || true
  wine reg add "$1\\$button" /v Name /t REG_SZ /d Program /f >/dev/null
  wine reg add "$1\\$button" /v FunctionCode /t REG_DWORD /d 6 /f >/dev/null
  wine reg add "$1\\$button" /v AppPath /t REG_SZ /d "$pressed" /f >/dev/null
  wine reg add "$1\\$button" /v AppParameter /t REG_SZ /d "$2" /f >/dev/null
}
wine reg delete "HKCU\\$button" /f >/dev/null 2>&1 || true
assign HKLM "--configured"

kh_log "installing and starting the service"
wine "$exe" -install
wine net start Keelhouse
log="$demo/Log/Keelhouse.log"
show_log() { [ -f "$log" ] && iconv -f UTF-16 -t UTF-8 "$log" | tr -d '\r' || true; }
for _ in $(seq 1 100); do
  show_log | grep -q 'CreateServiceReadyEvent: success' && break
  sleep 0.1
done

show_log | grep -E 'GloabInit|init success|Init success|CreateServiceReadyEvent' || true
rec="$demo/Pressed.rec"
press6() {
  sim press 5
  sim release 5
  for _ in $(seq 1 100); do
    n=$(grep -c '^commandline=' "$rec" 2>/dev/null) || n=0
    [ "$n" -ge "$1" ] && break
    sleep 0.1
  done
  echo "the configured program ran with:"
  grep '^commandline=' "$rec" | tail -1
}

kh_log "pressing button 6: its configured program runs"
press6 1

kh_log "the configuration program gives button 6 a new parameter and signals the service"
assign HKCU "--refreshed"
wine "$bin/CtwSignal.exe" fresh
for _ in $(seq 1 50); do
  show_log | grep -q 'Device::onFreshBtnFunctionsEvent exit' && break
  sleep 0.1
done
press6 2

kh_log "stopping and removing the service"
wine net stop Keelhouse
wine "$exe" -remove
wine reg delete "HKLM\\$button" /f >/dev/null 2>&1 || true
wine reg delete "HKCU\\$button" /f >/dev/null 2>&1 || true
show_log | grep -E 'GloabUnInit|UnInit exit|unInit exit|FuncMgr::unInit|ServiceStop Exit' || true

kh_log "what the service logged ($log), last 40 lines"
show_log | tail -40
kh_log "what the device library was asked (hvnsim journal)"
sim journal
