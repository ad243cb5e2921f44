# What a run owns, and how it proves it. Source it; do not run it.
# Every folder the scripts make carries a mark file; they empty or remove
# only marked folders. A process they end proves itself first: a Wine server
# through its prefix, an X server through the run folder in its environment.

KH_MARK=.kh-made
# A mark names the clone whose scripts made the folder and what kind of folder
# it is: an option may name only this clone's folder of the kind it asks for.
KH_CLONE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

kh_mark() { # DIR [KIND]: marks DIR (made by the scripts) once
  [ -f "$1/$KH_MARK" ] || kh_mark_as "$1" "${2:-work}"
}
kh_mark_as() { # DIR KIND: marks DIR as this clone's KIND folder
  printf '%s\nclone %s\nkind %s\n' "made by the Quillmark scripts, which empty or remove only folders holding this file" \
    "$KH_CLONE" "$2" >"$1/$KH_MARK"
}
kh_mark_field() { sed -n "s/^$2 //p" "$1/$KH_MARK" 2>/dev/null | head -n 1; } # DIR clone|kind
kh_mark_is() { # DIR KIND: DIR is marked as this clone's KIND folder
  local clone
  clone="$(kh_mark_field "$1" clone)"
  [ -n "$clone" ] && [ "$clone" -ef "$KH_CLONE" ] && [ "$(kh_mark_field "$1" kind)" = "$2" ]
}
kh_mark_says() { # DIR: who made DIR, for a refusal
  local clone
  clone="$(kh_mark_field "$1" clone)"
  if [ -z "$clone" ]; then
    echo "was made by older scripts, which did not say for which clone"
  else
    echo "was made by the scripts of the clone in $clone as a $(kh_mark_field "$1" kind) folder"
  fi
}

# Places. The scripts make their own places through kh_make and kh_claim
# (or mark a mktemp folder at once), which mark them as they make them. A folder named through an option (KH_BUILD,
# KH_DEMO_OUT) is checked by kh_check_place and kh_check_folder before
# anything is made: it lies in no build folder (where a run's clean-up
# empties or removes what it finds) unless it is that build folder's own
# place of its kind, and holds none.

kh_is_empty() { [ -z "$(ls -A "$1" 2>&1)" ]; }

# kh_make DIR KIND: makes DIR (its parent exists) and marks it, once.
kh_make() {
  mkdir -p "$1" && kh_mark "$1" "$2"
}

# kh_claim DIR KIND: makes DIR (checked by kh_check_folder) and marks it as
# this clone's KIND folder.
kh_claim() {
  mkdir -p "$1"
  kh_mark_is "$1" "$2" || kh_mark_as "$1" "$2"
}

# kh_is_build DIR: DIR is a build folder, of any clone (marked as one, or
# configured by CMake).
kh_is_build() {
  [ -f "$1/CMakeCache.txt" ] || { [ -f "$1/$KH_MARK" ] && [ "$(kh_mark_field "$1" kind)" = build ]; }
}
# kh_build_around DIR: prints the build folder DIR lies in, if any.
kh_build_around() {
  local d
  d="$(dirname "$(realpath -m -- "$1")")"
  while :; do
    kh_is_build "$d" && { echo "$d"; return 0; }
    [ "$d" != / ] || return 1
    d="$(dirname "$d")"
  done
}
# kh_build_within DIR: prints a build folder that lies in DIR, if any. A
# build folder's run and private folders are its runs' own scratch (tests
# make small clones there), which those runs clear.
kh_build_within() {
  local f d
  while IFS= read -r -d '' f; do
    d="$(dirname "$f")"
    kh_is_build "$d" && { echo "$d"; return 0; }
  done < <(find "$1" \( -path "$1/run" -o -path "$1/private" \) -prune -o \
             \( -name "$KH_MARK" -o -name CMakeCache.txt \) -path "$1/*/*" -print0 2>/dev/null)
  return 1
}

# kh_check_place DIR LABEL KIND: a folder named through an option is refused
# when it lies in a build folder, unless it is this clone's build folder's
# own place of that KIND, or when it holds a build folder.
kh_check_place() {
  local around within own=""
  if around="$(kh_build_around "$1")"; then
    case "$3" in "demo output") own="$around/demo" ;; esac
    [ -n "$own" ] && [ "$(realpath -m -- "$1")" = "$own" ] && kh_mark_is "$around" build ||
      kh_refuse "$2 lies in the build folder $around, whose runs empty what they find: name a folder outside any build folder"
  fi
  if [ -d "$1" ] && within="$(kh_build_within "$1")"; then
    kh_refuse "$2 holds the build folder $within: name a folder that holds none"
  fi
  return 0
}

# kh_check_folder DIR LABEL NAMED KIND [ADVICE]: a folder named through an
# option must be new, empty or marked as this clone's KIND folder; anything
# else (another clone's, another kind, the user's, a file) is refused and
# left as it is. A build folder older scripts marked is known by its cache.
# The scripts' own default places are taken over (made by older scripts, or
# by the clone this one was copied from).
kh_check_folder() {
  [ -e "$1" ] || return 0
  [ -d "$1" ] || kh_refuse "$2 is not a folder"
  if [ -f "$1/$KH_MARK" ]; then
    kh_mark_is "$1" "$4" && return 0
    [ "$3" = 1 ] || return 0
    if [ "$4" = build ] && [ -z "$(kh_mark_field "$1" clone)" ]; then
      local home
      home="$(sed -n 's/^CMAKE_HOME_DIRECTORY:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null | head -n 1)"
      [ -n "$home" ] && [ "$home" -ef "$KH_CLONE" ] && return 0
    fi
    kh_refuse "$2 $(kh_mark_says "$1"): ${5:-name a new or empty folder}"
  fi
  kh_is_empty "$1" && return 0
  [ "$3" = 1 ] && kh_refuse "$2 is not empty and was not made by these scripts: ${5:-name a new or empty folder}"
  return 0
}

# The prefix's use lock while the project's prefix is made anew (3), the
# run's lock (5), build lock (6), keep-alive pipe (4), the run's saved
# output (7, 8) and the demo's results lock or a test's socket-folder lock
# (9) stay with the run's own shell: a Wine or X process that outlived a
# killed run would otherwise keep the run's lock taken and its Wine server
# alive.
wine() { command wine "$@" 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; }
wineserver() { command wineserver "$@" 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; }

# An ordinary Wine process that lives as long as this shell's descriptor 4:
# the Wine server, and the services in it, stay up for the whole run and end
# a few seconds after it, however it ended (a persistent server would not).
kh_keepalive() {
  exec 4> >(exec 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; exec wine cmd >/dev/null 2>&1)
  KH_KEEPALIVE_PID=$!
}
# kh_keepalive_end PREFIX: closes its input, before the prefix's server is
# ended. The pipe's end alone did not end it once after a Ctrl+C: its number
# is ended too, while it still names a Wine process of PREFIX.
kh_keepalive_end() {
  local pid="${KH_KEEPALIVE_PID:-}"
  KH_KEEPALIVE_PID=""
  exec 4>&-
  [ -n "$pid" ] || return 0
  kh_is_wine_of "$pid" "$1" && kill "$pid" 2>/dev/null
  return 0
}

# kh_is_wine_of PID PREFIX: PID is a Wine process (or Wine's starter script
# about to become one) started for PREFIX.
kh_is_wine_of() {
  kh_alive "$1" || return 1
  { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep -q -x -F "WINEPREFIX=$2" || return 1
  local exe args
  exe="$(readlink "/proc/$1/exe" 2>/dev/null)" || return 1
  case "${exe##*/}" in wine*) return 0 ;; esac
  args="$({ tr '\0' '\n' <"/proc/$1/cmdline"; } 2>/dev/null | sed -n 2p)"
  case "${args##*/}" in wine|wine64) return 0 ;; esac
  return 1
}
# kh_prefix_pids PREFIX: the Wine processes started for PREFIX.
kh_prefix_pids() {
  local f p
  for f in $(grep -s -l -z -x -F "WINEPREFIX=$1" /proc/[0-9]*/environ); do
    p="${f#/proc/}"
    p="${p%/environ}"
    kh_is_wine_of "$p" "$1" && echo "$p"
  done
  return 0
}

# The sound library under Wine's sound driver keeps its folder in
# $PULSE_RUNTIME_PATH, or else makes one in the temporary folder and links it
# from ~/.config/pulse: a run gives it a folder of its own.
kh_pulse_in() { # DIR
  export PULSE_RUNTIME_PATH="${PULSE_RUNTIME_PATH:-$1/pulse}"
}

# Wine's error channel, on whatever else WINEDEBUG asks (the scripts default
# to -all): a Wine program that dies on its own says why only there. The
# test runners keep these lines out of a passing run's output and show them
# when a run fails.
KH_WINE_ERR='^[0-9a-f]{4}:err:'
kh_wine_errors_on() {
  case "${WINEDEBUG:=-all}" in
    *err*) ;;
    *) WINEDEBUG="$WINEDEBUG,err+all" ;;
  esac
  export WINEDEBUG
}
# A process Wine could not start at all (seen under a heavy load): its
# loader's own line, or, where that line went nowhere (the service's
# children), the product's line for the start, which Wine then answers with
# 1359. The one failure after which a test runs again; an extended regex.
KH_WINE_NO_START='failed to map the shared user data: c0000018|CreateProcess(AsUser)? fail GetLastError[=:]1359([^0-9]|$)'

# kh_wine_failed RC PROGRAM OUTPUT: for a run that failed, the last of Wine's
# error lines in the file OUTPUT and the exit code.
kh_wine_failed() {
  [ "$1" -ne 0 ] || return 0
  grep -a -E "$KH_WINE_ERR" "$3" | tail -n 40
  echo "$(basename "$0"): $2 ended with exit code $1"
}

# kh_need PROGRAM:PACKAGE...: each program is on PATH; else one line names
# the first one missing with its package (installed is not enough: its
# folder can be off PATH), before anything waits on it.
kh_need() {
  local p
  for p in "$@"; do
    command -v "${p%%:*}" >/dev/null 2>&1 && continue
    printf '== the program %s (package %s) is not on PATH: install %s or add its folder to PATH\n' \
      "${p%%:*}" "${p#*:}" "${p#*:}" >&2
    return 1
  done
}

# kh_alive PID: a process of that number runs (an ended one not yet reaped does not).
kh_alive() {
  local state
  state="$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)" || true
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# kh_proc_id PID: PID-START, the process's number and its start time (clock
# ticks after boot), which no later process of that number shares; fails for
# a process that has ended (one not yet reaped too).
kh_proc_id() {
  local pid="$1" stat
  read -r stat 2>/dev/null <"/proc/$pid/stat" || return 1
  # Its name, in brackets, may hold blanks: the fields after it count.
  set -- ${stat##*) }
  [ $# -ge 20 ] && [ "$1" != Z ] && [ "$1" != X ] || return 1
  echo "$pid-${20}"
}

# What runs of a build folder leave in its private folder (private runs, the
# shared prefix's output files, the scripts' tests' work) is named by the
# process that made it: kh_own_name KIND prints KIND.PID-START for this
# shell. A clean-up takes such an entry only once its maker has ended, or
# when its maker runs for the clean-up's own run, so a test run and ctest run
# on its own in one build folder each keep theirs.
kh_own_name() {
  local id
  id="$(kh_proc_id "$$")" || { echo "$(basename "$0"): cannot read /proc/$$/stat" >&2; return 1; }
  echo "$1.$id"
}
# kh_maker_runs NAME: prints the number of the process named in an entry's
# name while it still runs.
kh_maker_runs() {
  [[ "$1" =~ \.([0-9]+)-([0-9]+)\.[^.]*$ ]] || return 1
  [ "$(kh_proc_id "${BASH_REMATCH[1]}")" = "${BASH_REMATCH[1]}-${BASH_REMATCH[2]}" ] || return 1
  echo "${BASH_REMATCH[1]}"
}

# kh_xvfb_end DIR: ends the X server named in DIR/xvfb.pid when its
# environment names DIR; any other process of that number is left alone.
kh_xvfb_end() {
  local dir="$1" pid
  pid="$(head -n 1 "$dir/xvfb.pid" 2>/dev/null)" || return 0
  case "$pid" in ''|*[!0-9]*) return 0 ;; esac
  kh_alive "$pid" || return 0
  local owner
  owner="$({ tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | sed -n 's/^KH_XVFB_RUN=//p')" || true
  if [ -n "$owner" ] && [ "$owner" -ef "$dir" ]; then
    kill "$pid" 2>/dev/null || true
  else
    printf '== left alone: process %s named in %s is not an X server of this run folder\n' "$pid" "$dir/xvfb.pid"
  fi
}

# kh_wine_server_dirs PREFIX: the folders PREFIX's Wine server keeps its
# socket in, where they exist: server-DEV-INODE (of PREFIX) under
# /tmp/.wine-UID (every Wine of this user's), or under the folder Debian's
# Wine makes in $TMPDIR and names in PREFIX/wineserver.
kh_wine_server_dirs() {
  local dev ino server name parent
  read -r dev ino < <(stat -L -c '%d %i' "$1" 2>/dev/null) || return 0
  server="$(printf 'server-%x-%x' "$dev" "$ino")"
  name="$(head -c 64 "$1/wineserver" 2>/dev/null)" || name=""
  [[ "$name" =~ ^wine-[A-Za-z0-9]{6}$ ]] || name=""
  for parent in "/tmp/.wine-$(id -u)" ${name:+"${TMPDIR:-/tmp}/$name"}; do
    [ -d "$parent/$server" ] && [ ! -L "$parent" ] && [ -O "$parent" ] && echo "$parent/$server"
  done
  return 0
}

# kh_wine_tmp_end PREFIX [forget]: once PREFIX's Wine server has ended,
# removes the folder it kept its socket in, which Wine leaves behind (see
# kh_wine_server_dirs). Copies of a prefix share that one: it goes, with its
# name, only once no other server's folder is left in it (else one line says
# what stays); "forget" drops the name all the same, and so does a folder
# already gone (a reboot, another TMPDIR). A folder still holding a socket (a
# server runs there) is left alone, and so is the name. Never fails: a run's
# clean-up must not end the run.
kh_wine_tmp_end() {
  local prefix="$1" dirs dir name folder
  dirs="$(kh_wine_server_dirs "$prefix")"
  while IFS= read -r dir; do
    [ -n "$dir" ] && [ -e "$dir/socket" ] && return 0
  done <<<"$dirs"
  while IFS= read -r dir; do
    [ -z "$dir" ] || rm -rf "$dir" 2>/dev/null ||
      printf '== could not remove %s, the socket folder of %s\n' "$dir" "$prefix"
  done <<<"$dirs"
  name="$(head -c 64 "$prefix/wineserver" 2>/dev/null)" || name=""
  [[ "$name" =~ ^wine-[A-Za-z0-9]{6}$ ]] || return 0
  folder="${TMPDIR:-/tmp}/$name"
  if [ -d "$folder" ] && ! rmdir "$folder" 2>/dev/null; then
    printf '== left in the temporary folder: %s still holds %s\n' "$folder" \
      "$(ls -A "$folder" 2>/dev/null | head -n 3 | paste -s -d ' ')"
  fi
  if [ "${2:-}" = forget ] || [ ! -e "$folder" ]; then
    rm -f "$prefix/wineserver" 2>/dev/null || printf '== could not remove %s\n' "$prefix/wineserver"
  fi
  return 0
}

# kh_prefix_end PREFIX: ends PREFIX's Wine server with everything in it, and
# then a Wine process of PREFIX that was starting meanwhile (it would start a
# server of its own); removes the socket folder. A prefix without a socket
# folder never had a server: asking one to end would make a folder (and,
# with no room left, one that no name leads back to). One end at a time per
# prefix (a private run's own and the test run's clean-up meet after a
# Ctrl+C): one side's request to end the server made a new socket folder
# while the other removed its name.
kh_prefix_end() {
  local prefix="$1"
  [ -d "$prefix" ] || return 0
  ( flock -w 60 9 || true; kh_prefix_end_alone "$prefix" ) 9>>"$(dirname "$prefix")/.kh-lock-end"
}
kh_prefix_end_alone() {
  local prefix="$1" round pids="" start
  for round in 1 2 3; do
    if [ -n "$(kh_wine_server_dirs "$prefix")" ]; then
      WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
      WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
    fi
    pids="$(kh_prefix_pids "$prefix")"
    [ -n "$pids" ] || break
    kill -KILL $pids 2>/dev/null
    start=$SECONDS
    while pids="$(kh_prefix_pids "$prefix")" && [ -n "$pids" ] && [ $((SECONDS - start)) -lt 10 ]; do
      sleep 0.1
    done
  done
  [ -z "$pids" ] || printf '== still running in %s: %s\n' "$prefix" "$(paste -s -d ' ' <<<"$pids")"
  kh_wine_tmp_end "$prefix"
}

# kh_run_end DIR: ends what a run in DIR left running (the Wine processes of
# its prefix with the services in them, its X server).
kh_run_end() {
  local dir="$1"
  [ -d "$dir/prefix" ] && kh_prefix_end "$dir/prefix"
  kh_xvfb_end "$dir"
}
