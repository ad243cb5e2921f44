# What a run owns, and how it proves it. Source it; do not run it.
# Every folder the scripts make carries a mark file; they empty or remove
# only marked folders. A process they end proves itself first: a Wine server
# through its prefix, an X server through the run folder in its environment.

KH_MARK=.kh-made

kh_mark() { # DIR: marks DIR (made by the scripts) once
  [ -f "$1/$KH_MARK" ] ||
    printf '%s\n' "made by the Quillmark scripts, which empty or remove only folders holding this file" >"$1/$KH_MARK"
}

# The run's lock (5), build lock (6), keep-alive pipe (4) and the demo's saved
# output (7, 8) stay with the run's own shell: a Wine or X process that
# outlived a killed run would otherwise keep the run's lock taken and its Wine
# server alive.
wine() { command wine "$@" 4>&- 5>&- 6>&- 7>&- 8>&-; }
wineserver() { command wineserver "$@" 4>&- 5>&- 6>&- 7>&- 8>&-; }

# An ordinary Wine process that lives as long as this shell's descriptor 4:
# the Wine server, and the services in it, stay up for the whole run and end
# a few seconds after it, however it ended (a persistent server would not).
kh_keepalive() {
  exec 4> >(exec 4>&- 5>&- 6>&- 7>&- 8>&-; exec wine cmd >/dev/null 2>&1)
}
kh_keepalive_end() { exec 4>&-; }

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
# name, only once no other server's folder is left in it; "forget" drops the
# name all the same. A folder still holding a socket (a server runs there)
# is left alone, and so is the name.
kh_wine_tmp_end() {
  local prefix="$1" dev ino server name parent
  read -r dev ino < <(stat -L -c '%d %i' "$prefix" 2>/dev/null) || return 0
  server="$(printf 'server-%x-%x' "$dev" "$ino")"
  name="$(head -c 64 "$prefix/wineserver" 2>/dev/null)" || name=""
  [[ "$name" =~ ^wine-[A-Za-z0-9]{6}$ ]] || name=""
  for parent in "/tmp/.wine-$(id -u)" ${name:+"${TMPDIR:-/tmp}/$name"}; do
    [ -d "$parent" ] && [ ! -L "$parent" ] && [ -O "$parent" ] || continue
    [ -e "$parent/$server/socket" ] && return 0
    rm -rf "${parent:?}/$server"
  done
  if [ -n "$name" ]; then
    rmdir "${TMPDIR:-/tmp}/$name" 2>/dev/null
    if [ "${2:-}" = forget ] || [ ! -e "${TMPDIR:-/tmp}/$name" ]; then
      rm -f "$prefix/wineserver"
    fi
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
