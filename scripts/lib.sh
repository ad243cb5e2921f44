# Shared set-up of the build and run scripts. Source it; do not run it.
# Everything here is idempotent: a second run only checks and moves on.

KH_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KH_BUILD="${KH_BUILD:-$KH_ROOT/build}"
# The project's own prefix, made once and never run afterwards: every run of
# the scripts works in a fresh copy of it (kh_run_prefix).
KH_PRISTINE="$KH_BUILD/wineprefix"
export WINEPREFIX="${KH_WINEPREFIX:-$KH_PRISTINE}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
# No Mono or Gecko prompts in a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

KH_PACKAGES=(cmake ninja-build googletest g++-mingw-w64-x86-64-posix wine wine64
             xvfb xauth x11-utils fonts-wine imagemagick xdotool)

kh_log() { printf '== %s\n' "$*"; }

kh_install_deps() {
  local need=() p
  for p in "${KH_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  kh_log "installing: ${need[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
}

kh_build() {
  local werror="${KH_WERROR:-ON}"
  if [ ! -f "$KH_BUILD/build.ninja" ]; then
    cmake -S "$KH_ROOT" -B "$KH_BUILD" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$KH_ROOT/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DKH_WERROR="$werror" >/dev/null
  fi
  cmake --build "$KH_BUILD" -j "$(nproc)"
}

# A private X display for the whole run: services.exe keeps the environment
# of the first Wine process, so DISPLAY must be set before the prefix starts.
source "$KH_ROOT/scripts/display.sh"

kh_start_xvfb() {
  kh_display_start "${KH_SCREEN:-1920x1080x24}" || { kh_log "stopping: the tests need an X display"; return 1; }
}

kh_stop_xvfb() {
  if [ -n "${KH_XVFB_PID:-}" ]; then kill "$KH_XVFB_PID" 2>/dev/null || true; fi
  KH_XVFB_PID=""
}

# The project's own Wine prefix, created once. Nothing runs in it afterwards:
# a service it once held would start again with the prefix (it starts
# automatically) and meet every later run's services.
kh_prefix() {
  # A service of ours in it was left there by a run from before the copies
  # (or by ctest run on its own): such a prefix is made anew.
  if [ -f "$KH_PRISTINE/.kh-ready" ] && grep -a -q '^"ImagePath"=.*Keelhouse' "$KH_PRISTINE/system.reg" 2>/dev/null; then
    kh_log "the Wine prefix holds a service an earlier run left behind: making it anew"
    WINEPREFIX="$KH_PRISTINE" wineserver -k 2>/dev/null || true
    rm -f "$KH_PRISTINE/.kh-ready"
  fi
  if [ ! -f "$KH_PRISTINE/.kh-ready" ]; then
    kh_log "creating Wine prefix $KH_PRISTINE"
    rm -rf "$KH_PRISTINE"
    mkdir -p "$(dirname "$KH_PRISTINE")"
    WINEPREFIX="$KH_PRISTINE" wine wineboot -i >/dev/null 2>&1
    WINEPREFIX="$KH_PRISTINE" wineserver -w
    # GDI+ text needs "MS Shell Dlg 2" (Tahoma), which a fresh prefix lacks.
    local f
    for f in /usr/share/wine/fonts/tahoma*.ttf; do
      [ -e "$f" ] && ln -sf "$f" "$KH_PRISTINE/drive_c/windows/Fonts/"
    done
    touch "$KH_PRISTINE/.kh-ready"
  fi
}

# kh_run_dir_clear DIR: ends what an earlier run in DIR left running (its
# wineserver with the services in it, its X server) and removes DIR.
kh_run_dir_clear() {
  local dir="$1" pid
  [ -d "$dir" ] || return 0
  if [ -d "$dir/prefix" ]; then
    WINEPREFIX="$dir/prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$dir/prefix" wineserver -w 2>/dev/null || true
  fi
  pid="$(cat "$dir/xvfb.pid" 2>/dev/null || true)"
  case "$pid" in
    ''|*[!0-9]*) ;;
    *) if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then kill "$pid" 2>/dev/null || true; fi ;;
  esac
  rm -rf "$dir"
}

# kh_run_prefix DIR: a fresh copy of the project's prefix in DIR/prefix for
# this run, exported as WINEPREFIX and started. Whatever an earlier or an
# interrupted run left in its copy (a service, registry values, the simulated
# device's state) is gone with it.
kh_run_prefix() {
  local dir="$1"
  kh_prefix
  kh_run_dir_clear "$dir"
  mkdir -p "$dir"
  cp -a "$KH_PRISTINE" "$dir/prefix"
  rm -f "$dir/prefix/.update-timestamp.lock"
  if [ -n "${KH_XVFB_PID:-}" ]; then echo "$KH_XVFB_PID" >"$dir/xvfb.pid"; fi
  export WINEPREFIX="$dir/prefix"
  # Keep the wineserver (and with it services.exe) alive for the whole run.
  wineserver -p
  # Start services.exe, explorer and friends here, detached from our output:
  # started by the first test they would hold ctest's pipe open until it times out.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# Ends what runs of this build tree left running in their private prefixes
# (a test that ctest cut off at its time-out never cleans up: its wineserver
# is persistent and keeps the service in it alive) and removes them.
kh_clear_private() {
  local d
  for d in "$KH_BUILD"/private/*/ "$KH_BUILD"/private/*/*/; do
    [ -d "$d" ] || continue
    [ -d "$d/prefix" ] || [ -f "$d/xvfb.pid" ] || continue
    kh_run_dir_clear "${d%/}"
  done
  rm -rf "$KH_BUILD/private"
}

kh_stop_wine() { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }
