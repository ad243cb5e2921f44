# Shared set-up of the build and run scripts. Source it; do not run it.
# Everything here is idempotent: a second run only checks and moves on.

KH_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KH_BUILD="${KH_BUILD:-$KH_ROOT/build}"
export WINEPREFIX="${KH_WINEPREFIX:-$KH_BUILD/wineprefix}"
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
  [ -n "${KH_XVFB_PID:-}" ] && kill "$KH_XVFB_PID" 2>/dev/null
  KH_XVFB_PID=""
}

# The project's own Wine prefix, created once and reused.
kh_prefix() {
  if [ ! -f "$WINEPREFIX/.kh-ready" ]; then
    kh_log "creating Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
    # GDI+ text needs "MS Shell Dlg 2" (Tahoma), which a fresh prefix lacks.
    local f
    for f in /usr/share/wine/fonts/tahoma*.ttf; do
      [ -e "$f" ] && ln -sf "$f" "$WINEPREFIX/drive_c/windows/Fonts/"
    done
    touch "$WINEPREFIX/.kh-ready"
  fi
  # Keep the wineserver (and with it services.exe) alive for the whole run.
  wineserver -p
  # Start services.exe, explorer and friends here, detached from our output:
  # started by the first test they would hold ctest's pipe open until it times out.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

kh_stop_wine() { wineserver -k 2>/dev/null || true; }
