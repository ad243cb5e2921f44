#!/usr/bin/env bash
# Builds everything and runs every test under Wine. Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

kh_install_deps
kh_build
kh_start_xvfb
# The tests run in a fresh copy of the prefix: nothing an earlier demo or an
# interrupted run left installed there can meet them.
run="$KH_BUILD/run/tests"
trap 'kh_stop_wine; kh_stop_xvfb; rm -rf "$run"; kh_clear_private' EXIT
kh_clear_private
kh_run_prefix "$run"

cd "$KH_BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
