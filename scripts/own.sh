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

# The run's lock (5), build lock (6), keep-alive pipe (4), the run's saved
# output (7, 8) and the demo's results lock (9) stay with the run's own shell:
# a Wine or X process that outlived a killed run would otherwise keep the
# run's lock taken and its Wine server alive.
wine() { command wine "$@" 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; }
wineserver() { command wineserver "$@" 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; }

# An ordinary Wine process that lives as long as this shell's descriptor 4:
# the Wine server, and the services in it, stay up for the whole run and end
# a few seconds after it, however it ended (a persistent server would not).
# Its pid is ended as well at the run's end: the pipe's end alone did not end
# it once after a Ctrl+C.
kh_keepalive() {
  exec 4> >(exec 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; exec wine cmd >/dev/null 2>&1)
  KH_KEEPALIVE_PID=$!
}
kh_keepalive_end() {
  exec 4>&-
  [ -z "${KH_KEEPALIVE_PID:-}" ] || kill "$KH_KEEPALIVE_PID" 2>/dev/null || true
  KH_KEEPALIVE_PID=""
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

# kh_wine_tmp_end PREFIX [forget]: once PREFIX's Wine server has ended,
# removes the folder it kept its socket in, which Wine leaves behind:
# server-DEV-INODE (of PREFIX) under /tmp/.wine-UID (every Wine of this
# user's), or under the folder Debian's Wine makes in $TMPDIR and names in
# PREFIX/wineserver. Copies of a prefix share that one: it goes, with its
# name, only once no other server's folder is left in it (else one line says
# what stays); "forget" drops the name all the same, and so does a folder
# already gone (a reboot, another TMPDIR). A folder still holding a socket (a
# server runs there) is left alone, and so is the name. Never fails: a run's
# clean-up must not end the run.
kh_wine_tmp_end() {
  local prefix="$1" dev ino server name parent folder
  read -r dev ino < <(stat -L -c '%d %i' "$prefix" 2>/dev/null) || return 0
  server="$(printf 'server-%x-%x' "$dev" "$ino")"
  name="$(head -c 64 "$prefix/wineserver" 2>/dev/null)" || name=""
  [[ "$name" =~ ^wine-[A-Za-z0-9]{6}$ ]] || name=""
  for parent in "/tmp/.wine-$(id -u)" ${name:+"${TMPDIR:-/tmp}/$name"}; do
    [ -d "$parent" ] && [ ! -L "$parent" ] && [ -O "$parent" ] || continue
    [ -e "$parent/$server/socket" ] && return 0
    rm -rf "${parent:?}/$server" 2>/dev/null ||
      printf '== could not remove %s, the socket folder of %s\n' "$parent/$server" "$prefix"
  done
  [ -n "$name" ] || return 0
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

# kh_run_end DIR: ends what a run in DIR left running (the Wine server of
# its prefix with the services in it, its X server).
kh_run_end() {
  local dir="$1"
  if [ -d "$dir/prefix" ]; then
    WINEPREFIX="$dir/prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$dir/prefix" wineserver -w 2>/dev/null || true
    kh_wine_tmp_end "$dir/prefix"
  fi
  kh_xvfb_end "$dir"
}
