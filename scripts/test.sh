#!/usr/bin/env bash
# Builds everything and runs every test under Wine. Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

kh_build_dir
kh_run_lock "$KH_BUILD/.kh-lock-tests" "another test run is running in this clone"
kh_install_deps
kh_build
# The tests run in a fresh copy of the prefix: nothing an earlier demo or an
# interrupted run left installed there can meet them.
run="$KH_BUILD/run/tests"
trap 'rc=$?; set +e; kh_stop_wine; kh_stop_xvfb; kh_run_dir_clear "$run"; kh_clear_private; exit $rc' EXIT
kh_clear_private
kh_run_start "$run" 0

cd "$KH_BUILD"
ctest --output-on-failure -j "$(nproc)" "$@" 4>&- 5>&- 6>&-
