#!/usr/bin/env bash
# run-with-file-cap.sh KB RUNNER PROGRAM [ARGS...]: runs PROGRAM through the
# Wine runner with every file it writes capped at KB kilobytes. A write that
# reaches the cap is cut short and the next one fails, as on a full disk.
set -eu
kb=$1
runner=$2
shift 2
export WINEPREFIX="${WINEPREFIX:-${KH_WINEPREFIX:-$(dirname "$runner")/../build/wineprefix}}"
# The wineserver writes the registry: it must not start under the cap.
wineserver -p 2>/dev/null || true
# The cap raises SIGXFSZ, which would end the process instead of failing the write.
trap '' XFSZ
ulimit -f "$kb"
exec bash "$runner" "$@"
