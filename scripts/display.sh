# A private Xvfb that answers before anything uses it. Source it; do not run it.
# Under load Xvfb can take far longer than a few seconds to accept clients, and
# a Wine process started before then runs on a null 1024x768 screen without a
# word: so wait for the display itself, and fail plainly when none comes.

# kh_display_start SIZE (e.g. 1920x1080x24) [WORKDIR]: starts Xvfb on a free
# display; sets KH_XVFB_PID and exports DISPLAY once the server answers.
# Waits up to KH_DISPLAY_WAIT seconds (default 180); returns 1 with a message
# when Xvfb ends or gives no answering display by then.
kh_display_start() {
  local size="$1" dir="${2:-}" fdfile own=0
  if [ -z "$dir" ]; then dir="$(mktemp -d)"; own=1; fi
  fdfile="$dir/display"
  : >"$fdfile"
  Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  KH_XVFB_PID=$!
  local limit="${KH_DISPLAY_WAIT:-180}" start=$SECONDS
  while :; do
    if [ -s "$fdfile" ]; then
      export DISPLAY=":$(head -n1 "$fdfile")"
      if xdpyinfo >/dev/null 2>&1; then
        [ "$own" = 1 ] && rm -rf "$dir"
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
