#!/usr/bin/env bash
# Builds everything, installs the service under Wine's service manager beside
# the simulated device library, presses a few buttons through hvnsim, prints
# what the service logged, then stops and removes the service.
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
rm -rf "$demo/Log" "$demo/errors"
sim reset

kh_log "installing and starting the service"
wine "$exe" -install
wine net start Keelhouse
log="$demo/Log/Keelhouse.log"
show_log() { [ -f "$log" ] && iconv -f UTF-16 -t UTF-8 "$log" | tr -d '\r' || true; }
for _ in $(seq 1 100); do
  show_log | grep -q 'CreateServiceReadyEvent: success' && break
  sleep 0.1
done

kh_log "pressing buttons through hvnsim"
for step in "press 0" "press 3" "release 0" "release 3" "status 0x5" "status 0"; do
  echo "hvnsim $step"
  sim $step
  sleep 0.2
done
for _ in $(seq 1 50); do
  [ "$(show_log | grep -c btnEventCallBack)" -ge 8 ] && break
  sleep 0.1
done

kh_log "stopping and removing the service"
wine "$exe" -remove

kh_log "what the service logged ($log)"
show_log
kh_log "what the device library was asked (hvnsim journal)"
sim journal
