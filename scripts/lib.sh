# Shared set-up of the build and run scripts. Source it; do not run it.
# Everything here is idempotent: a second run only checks and moves on.
# A run works only in folders the scripts made (see own.sh), for this clone.

KH_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$KH_ROOT/scripts/own.sh"

kh_log() { printf '== %s\n' "$*"; }
# One line that says why the run does not go on, and the run ends.
kh_refuse() { printf '== %s\n' "$*" >&2; exit 1; }

# A command that ends the run under set -e says so in one line: the script's
# line that led there, the command that failed in it and its exit code (many
# commands send their own output elsewhere). Subshells leave it to the
# command that ran them. KH_ERR_FD: the run's own error output, when a step
# may have sent fd 2 elsewhere.
kh_failed_step() { # STATUS COMMAND LINE
  [ "$BASHPID" = "$$" ] || return 0
  local n=${#FUNCNAME[@]} file="${BASH_SOURCE[1]:-$0}" line="$3" what="$2"
  if [ "$n" -gt 2 ]; then
    file="${BASH_SOURCE[n-1]}"
    line="${BASH_LINENO[n-2]}"
    what="$(sed -n "${line}s/^[[:space:]]*//p" "$file" 2>/dev/null) ($(basename "$file") line $line): $2"
  else
    what="$2 ($(basename "$file") line $line)"
  fi
  printf '== FAILED: %s ended with exit code %s\n' "$what" "$1" >&"${KH_ERR_FD:-2}"
}
set -E
trap 'kh_failed_step $? "$BASH_COMMAND" $LINENO' ERR

kh_abs() { realpath -m -s -- "$1"; }

# kh_default_signals "$0" "$@": a run started with Ctrl+C or TERM ignored (a
# shell starts its background commands so) cannot trap them, while ctest
# starts its tests with them at their defaults: a Ctrl+C then ended the
# tests, and the run as a failing step. Such a run starts again, as the same
# process, with both at their defaults, so that it says "interrupted" or
# "terminated" and cleans up.
kh_default_signals() {
  local ignored
  ignored="$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$$/status" 2>/dev/null)" || ignored=""
  (( (16#${ignored:-0} & 16#4002) == 0 )) || exec env --default-signal=INT,TERM "$BASH" "$@"
}

KH_BUILD_NAMED="${KH_BUILD:+1}"
KH_BUILD="$(kh_abs "${KH_BUILD:-$KH_ROOT/build}")"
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

kh_install_deps() {
  local need=() p
  for p in "${KH_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
  done
  if [ ${#need[@]} -gt 0 ]; then
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
      command -v sudo >/dev/null 2>&1 ||
        kh_refuse "missing packages: ${need[*]}; install them as root: apt-get install ${need[*]}"
      sudo="sudo"
    fi
    kh_log "installing: ${need[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  fi
  kh_need cmake:cmake ctest:cmake ninja:ninja-build x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix \
    wine:wine wineserver:wine Xvfb:xvfb xdpyinfo:x11-utils || exit 1
}

# kh_check_path WHAT PATH: refuses a path that CMake, the build's shell lines,
# windres or Wine cannot carry, before anything is made.
kh_check_path() {
  local bad="" c
  for c in "'" '"' '$' '`' '\' '*' '?' '<' '>' '|' ';' '&' '(' ')'; do
    [[ "$2" == *"$c"* ]] && bad+=" $c"
  done
  [[ "$2" == *[[:cntrl:]]* ]] && bad+=" (a tab, line break or other control character)"
  [ -z "$bad" ] || kh_refuse "$1 $2 holds characters the build tools or Wine cannot carry:$bad; use a path without them"
}

kh_cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$KH_BUILD/CMakeCache.txt" 2>/dev/null | head -n 1 || true; }

# The build folder: its path and the clone's are checked, and it is new,
# empty or marked. The clone's default folder that an earlier version of the
# scripts made (configured for this clone, or holding its prefix) is taken over.
kh_build_dir() {
  kh_check_path "the clone's path" "$KH_ROOT"
  kh_check_path "the build folder" "$KH_BUILD"
  if [ -z "$KH_BUILD_NAMED" ] && [ -d "$KH_BUILD" ] && [ ! -f "$KH_BUILD/$KH_MARK" ]; then
    local home
    home="$(kh_cache_value CMAKE_HOME_DIRECTORY)"
    if [ -f "$KH_BUILD/wineprefix/.kh-ready" ] || { [ -n "$home" ] && [ "$home" -ef "$KH_ROOT" ]; }; then
      kh_mark "$KH_BUILD" build
    fi
  fi
  if kh_foreign_build; then
    kh_refuse "the build folder $KH_BUILD belongs to the clone in $(kh_cache_value CMAKE_HOME_DIRECTORY): name another with KH_BUILD"
  fi
  if [ -n "$KH_BUILD_NAMED" ]; then
    kh_check_place "$KH_BUILD" "KH_BUILD=$KH_BUILD" build
    kh_check_folder "$KH_BUILD" "KH_BUILD=$KH_BUILD" 1 build
  elif [ ! -f "$KH_BUILD/$KH_MARK" ]; then
    kh_check_folder "$KH_BUILD" "the build folder $KH_BUILD" 1 build "remove it, or name another with KH_BUILD"
  fi
  kh_claim "$KH_BUILD" build
}

# kh_run_lock FILE MESSAGE: one run of a kind at a time on FILE's lock;
# another one is refused with MESSAGE and left alone.
kh_run_lock() {
  exec 5>>"$1"
  flock -n 5 || kh_refuse "$2"
}

# The build and the project's prefix are shared by the runs of a clone: one
# at a time builds, makes the prefix or copies it.
kh_build_lock() {
  exec 6>>"$KH_BUILD/.kh-lock-build"
  if ! flock -n 6; then
    kh_log "waiting for another run's build in this clone"
    flock -w 1800 6 || kh_refuse "another run's build in $KH_BUILD did not end within 1800 s"
  fi
}
kh_build_unlock() { exec 6>&-; }

# Another clone's own build folder (configured for it, where it lies):
# nothing in it is touched.
kh_foreign_build() {
  [ -f "$KH_BUILD/CMakeCache.txt" ] || return 1
  local home cachedir
  home="$(kh_cache_value CMAKE_HOME_DIRECTORY)"
  cachedir="$(kh_cache_value CMAKE_CACHEFILE_DIR)"
  ! { [ -n "$home" ] && [ "$home" -ef "$KH_ROOT" ]; } && [ -n "$cachedir" ] && [ "$cachedir" -ef "$KH_BUILD" ]
}

# A build folder configured for another clone that is a copy (the clone was
# copied or moved) is emptied and configured afresh.
kh_own_clone() {
  [ -f "$KH_BUILD/CMakeCache.txt" ] || return 0
  local home
  home="$(kh_cache_value CMAKE_HOME_DIRECTORY)"
  [ -n "$home" ] && [ "$home" -ef "$KH_ROOT" ] && return 0
  kh_log "the build folder $KH_BUILD was configured for $home (a copied or moved clone): configuring a fresh one for this clone"
  # The locks stay, and the run folders (a demo's holds its lock): each run
  # clears its own folder.
  find "$KH_BUILD" -mindepth 1 -maxdepth 1 ! -name "$KH_MARK" ! -name '.kh-lock-*' ! -name run -exec rm -rf {} +
}

kh_build() {
  local werror="${KH_WERROR:-ON}"
  kh_build_lock
  kh_own_clone
  if [ ! -f "$KH_BUILD/build.ninja" ]; then
    cmake -S "$KH_ROOT" -B "$KH_BUILD" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$KH_ROOT/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DKH_WERROR="$werror" >/dev/null
  fi
  cmake --build "$KH_BUILD" -j "$(nproc)"
  kh_build_unlock
}

# A private X display for the whole run: services.exe keeps the environment
# of the first Wine process, so DISPLAY must be set before the prefix starts.
source "$KH_ROOT/scripts/display.sh"

kh_start_xvfb() { # DIR: the run folder
  kh_display_start "${KH_SCREEN:-1920x1080x24}" "$1" || kh_refuse "stopping: the run needs an X display"
}

kh_stop_xvfb() {
  local pid="${KH_XVFB_PID:-}" start=$SECONDS
  KH_XVFB_PID=""
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  while kh_alive "$pid"; do
    if [ $((SECONDS - start)) -ge 10 ]; then kill -KILL "$pid" 2>/dev/null || true; break; fi
    sleep 0.1
  done
  wait "$pid" 2>/dev/null || true
}

# The project's own Wine prefix, created once. Nothing runs in it afterwards:
# a service it once held would start again with the prefix (it starts
# automatically) and meet every later run's services. Called under the build lock.
kh_prefix() {
  # Made by older scripts: marked by its readiness.
  [ -f "$KH_PRISTINE/.kh-ready" ] && kh_mark "$KH_PRISTINE" prefix
  # A service of ours in it was left there by a run from before the copies
  # (or by ctest run on its own): such a prefix is made anew.
  if [ -f "$KH_PRISTINE/.kh-ready" ] && grep -a -q '^"ImagePath"=.*Keelhouse' "$KH_PRISTINE/system.reg" 2>/dev/null; then
    # ctest on its own holds this lock, shared, while a program of it runs in
    # the prefix, and waits for it (see wine-run.sh): the service may be that
    # run's own. Held alone from here until the prefix is made anew, so a
    # program ctest on its own starts meanwhile waits for the new prefix
    # rather than being ended with the old one.
    kh_make "$KH_BUILD/private" private
    exec 3>>"$KH_BUILD/private/.kh-lock-wine"
    if ! flock -n -x 3; then
      exec 3>&-
      kh_refuse "ctest on its own runs programs in the Wine prefix $KH_PRISTINE, which holds a service: run again once it has ended"
    fi
    # A hook of the scripts' own tests, unset in every real run: the run
    # waits here, the lock taken, while the file it names exists.
    if [ -n "${KH_TEST_REMAKE_HOLD:-}" ]; then
      : >"$KH_TEST_REMAKE_HOLD.started"
      local start=$SECONDS
      while [ -e "$KH_TEST_REMAKE_HOLD" ] && [ $((SECONDS - start)) -lt 120 ]; do sleep 0.1; done
    fi
    kh_log "the Wine prefix holds a service an earlier run left behind: making it anew"
    WINEPREFIX="$KH_PRISTINE" wineserver -k 2>/dev/null || true
    rm -f "$KH_PRISTINE/.kh-ready"
  fi
  if [ ! -f "$KH_PRISTINE/.kh-ready" ]; then
    kh_log "creating Wine prefix $KH_PRISTINE"
    if [ -e "$KH_PRISTINE" ]; then
      [ -f "$KH_PRISTINE/$KH_MARK" ] || kh_refuse "$KH_PRISTINE was not made by these scripts: remove it or name another build folder"
      rm -rf "$KH_PRISTINE"
    fi
    mkdir -p "$KH_PRISTINE"
    kh_mark "$KH_PRISTINE" prefix
    local wlog="$KH_BUILD/wineboot.log"
    if ! WINEPREFIX="$KH_PRISTINE" wine wineboot -i >"$wlog" 2>&1 ||
       ! WINEPREFIX="$KH_PRISTINE" wineserver -w >>"$wlog" 2>&1 ||
       [ ! -f "$KH_PRISTINE/system.reg" ]; then
      kh_log "Wine could not create the prefix $KH_PRISTINE; its last lines ($wlog):" >&2
      tail -n 8 "$wlog" | sed 's/^/   /' >&2
      exit 1
    fi
    # GDI+ text needs "MS Shell Dlg 2" (Tahoma), which a fresh prefix lacks.
    local f
    for f in /usr/share/wine/fonts/tahoma*.ttf; do
      [ -e "$f" ] && ln -sf "$f" "$KH_PRISTINE/drive_c/windows/Fonts/"
    done
    touch "$KH_PRISTINE/.kh-ready"
  fi
  # Its server has ended. Without the folder's name, each copy makes a
  # socket folder of its own, which that copy's run removes.
  kh_wine_tmp_end "$KH_PRISTINE" forget
  exec 3>&-
}

# kh_run_dir_clear DIR: ends what an earlier run in DIR left running and
# removes DIR, when the scripts made it; an unmarked DIR is left as it is. A
# folder that holds its runs' lock (.kh-lock) is emptied instead, and keeps
# the lock and its mark.
kh_run_dir_clear() {
  local dir="$1"
  [ -d "$dir" ] || return 0
  if [ ! -f "$dir/$KH_MARK" ]; then
    kh_is_empty "$dir" || kh_log "left alone: $dir was not made by these scripts"
    return 0
  fi
  kh_run_end "$dir"
  if [ -f "$dir/.kh-lock" ]; then
    find "$dir" -mindepth 1 -maxdepth 1 ! -name "$KH_MARK" ! -name .kh-lock -exec rm -rf {} +
  else
    rm -rf "$dir"
  fi
}

# kh_run_start DIR NAMED KIND: a fresh run folder DIR (checked by
# kh_check_folder; NAMED=0 for the scripts' default place, taken over when
# older scripts made it), marked as this clone's KIND folder: what an
# earlier run left there is ended and removed; then the run's X display,
# and a fresh copy of the project's prefix in DIR/prefix, exported as
# WINEPREFIX and started. Whatever an earlier or an interrupted run left in
# its copy (a service, registry values, the simulated device's state) is gone.
kh_run_start() {
  local dir="$1" said
  kh_need wine:wine wineserver:wine Xvfb:xvfb xdpyinfo:x11-utils || exit 1
  kh_claim "$(dirname "$dir")" runs
  [ "$2" = 1 ] || [ ! -d "$dir" ] || kh_claim "$dir" "$3"
  kh_run_dir_clear "$dir"
  kh_claim "$dir" "$3"
  kh_start_xvfb "$dir"
  kh_build_lock
  kh_prefix
  # A full disk makes cp complain once for every file: the last lines say why.
  if ! said="$(cp -a "$KH_PRISTINE" "$dir/prefix" 2>&1)"; then
    tail -n 3 <<<"$said" >&2
    kh_refuse "could not copy the Wine prefix $KH_PRISTINE into $dir ($(grep -c . <<<"$said") lines from cp, the last above)"
  fi
  kh_build_unlock
  rm -f "$dir/prefix/.update-timestamp.lock"
  export WINEPREFIX="$dir/prefix" KH_RUN_DIR="$dir"
  export PULSE_RUNTIME_PATH="$dir/pulse"
  KH_RUN_WINE=1
  # Start services.exe, explorer and friends here, detached from our output:
  # started by the first test they would hold ctest's pipe open until it
  # times out. Alone: two Wine commands at once on a fresh copy each make a
  # socket folder, and only one of them is named.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # The Wine server (and with it services.exe) lives as long as the run.
  kh_keepalive
}

# kh_clear_private RUN: ends what runs of this build folder left running in
# their private prefixes (a test that ctest cut off at its time-out never
# cleans up) and removes them, with the files they left: only entries whose
# maker (see kh_own_name) has ended, or runs for the test run in the run
# folder RUN (KH_RUN_DIR in its environment: after a Ctrl+C a private run
# waits for its program, which may not end by itself). So ctest run on its
# own beside this run keeps its runs. An entry of older scripts names no
# maker and is taken. The shared locks and the sound library's folder stay.
kh_clear_private() {
  local p="$KH_BUILD/private" run="$1" e d maker
  [ -d "$p" ] || return 0
  if [ ! -f "$p/$KH_MARK" ]; then
    kh_log "left alone: $p was not made by these scripts"
    return 0
  fi
  for e in "$p"/*; do
    [ -e "$e" ] && [ "${e##*/}" != pulse ] || continue
    if maker="$(kh_maker_runs "${e##*/}")"; then
      { tr '\0' '\n' <"/proc/$maker/environ"; } 2>/dev/null | grep -q -x -F "KH_RUN_DIR=$run" || continue
    fi
    if [ -d "$e" ]; then
      for d in "$e"/*/ "$e"/; do
        if [ -d "$d" ]; then kh_run_end "${d%/}"; fi
      done
    fi
    rm -rf "$e"
  done
}

kh_stop_wine() {
  [ "${KH_RUN_WINE:-0}" = 1 ] || return 0
  kh_keepalive_end "$WINEPREFIX"
  kh_prefix_end "$WINEPREFIX"
}
