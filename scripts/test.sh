#!/usr/bin/env bash
# Builds everything and runs every test under Wine. Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

kh_install_deps
kh_build
kh_start_xvfb
trap 'kh_stop_wine; kh_stop_xvfb' EXIT
kh_prefix

cd "$KH_BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
