#!/usr/bin/env bash
# Draws the program icon Tunewell.ico (16 to 64 pixels) with ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 64x64 xc:none \
  -fill '#1D5FA8' -draw 'roundrectangle 2,2 61,61 12,12' \
  -fill none -stroke white -strokewidth 6 -draw 'circle 30,30 30,13' \
  -stroke '#F0A030' -strokewidth 7 -draw 'line 38,38 52,52' \
  -define icon:auto-resize=64,48,32,16 Tunewell.ico
