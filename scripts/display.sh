# A private Xvfb that answers before anything uses it. Source it; do not run it.
# Under load Xvfb can take far longer than a few seconds to accept clients, and
# a Wine process started before then runs on a null 1024x768 screen without a
# word: so wait for the display itself, and fail plainly when none comes.

# kh_display_start SIZE (e.g. 1920x1080x24) DIR: starts Xvfb on a free display
# for the run folder DIR; sets KH_XVFB_PID, writes it to DIR/xvfb.pid (the
# server carries DIR in its environment, so a later run can tell it from an
# unrelated process of the same number) and exports DISPLAY once the server
# answers. Waits up to KH_DISPLAY_WAIT seconds (default 180); returns 1 with
# a message when Xvfb ends or gives no answering display by then.
kh_display_start() {
  local size="$1" dir="$2" fdfile
  kh_need Xvfb:xvfb xdpyinfo:x11-utils || return 1
  fdfile="$dir/display"
  : >"$fdfile"
  KH_XVFB_RUN="$dir" Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- &
  KH_XVFB_PID=$!
  echo "$KH_XVFB_PID" >"$dir/xvfb.pid"
  local limit="${KH_DISPLAY_WAIT:-180}" start=$SECONDS
  while :; do
    if [ -s "$fdfile" ]; then
      export DISPLAY=":$(head -n1 "$fdfile")"
      if xdpyinfo >/dev/null 2>&1; then
        return 0
      fi
    fi
    if ! kill -0 "$KH_XVFB_PID" 2>/dev/null; then
      echo "no X display: Xvfb ($size) ended before it answered" >&2
      KH_XVFB_PID=""
      return 1
    fi
    if [ $((SECONDS - start)) -ge "$limit" ]; then
      echo "no X display: Xvfb ($size) did not answer within $limit s" >&2
      kill "$KH_XVFB_PID" 2>/dev/null
      KH_XVFB_PID=""
      return 1
    fi
    sleep 0.1
  done
}
