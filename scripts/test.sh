#!/usr/bin/env bash
# Builds everything and runs every test under Wine. Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
kh_default_signals "$0" "$@"

# The run's own output, kept: a signal can come while a step's output is sent
# elsewhere (the first Wine command's goes to /dev/null).
exec 7>&1 8>&2
KH_ERR_FD=8
trap 'kh_log "interrupted" >&7; exit 130' INT
trap 'kh_log "terminated" >&7; exit 143' TERM
kh_build_dir
kh_run_lock "$KH_BUILD/.kh-lock-tests" "another test run is running in this clone"
kh_install_deps
kh_build
# Arguments that select no test make a run that tests nothing.
if ctest --test-dir "$KH_BUILD" -N "$@" 2>/dev/null | grep -q -x 'Total Tests: 0'; then
  kh_refuse "no test matches ctest's arguments: $*"
fi
# The tests run in a fresh copy of the prefix: nothing an earlier demo or an
# interrupted run left installed there can meet them.
run="$KH_BUILD/run/tests"
# Once the clean-up has begun, a further Ctrl+C or TERM waits for it (the
# commands it starts ignore them too).
trap 'rc=$?; trap "" INT TERM; trap - ERR; set +e; exec 1>&7 2>&8; kh_stop_wine; kh_stop_xvfb; kh_run_dir_clear "$run"; kh_clear_private "$run"; exit $rc' EXIT
kh_clear_private "$run"
kh_run_start "$run" 0 "test run"

cd "$KH_BUILD"
ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@" 4>&- 5>&- 6>&- 7>&- 8>&-
