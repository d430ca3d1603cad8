#!/usr/bin/env bash
# Takes the README's pictures from the current tree: builds the screenshot
# tour (app/window/tools/ScreenshotTour.cpp), which opens the real windows on
# the built-in simulator under Xvfb, drives them to each state the README
# describes and photographs the screen with ImageMagick.
#   tools/screenshots.sh [OUTPUT_FOLDER [PICTURE...]]
# OUTPUT_FOLDER is docs/ unless given; PICTURE (vizmo-info-tab, vizmo-log-view,
# vizmo-calibration-tab, vizmo-file-viewer, vizmo-flash-firmware-tab,
# vizmo-options-tab, vizmo-nbiot-tab, vizmo-utility-tab) takes only those.
# A state not reached in time ends the script with its name and exit code 1.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/docs}
shift || true

"$top/tools/setup-deps.sh"
"$top/tools/build.sh" default vizmo_screenshot_tour

mkdir -p "$out"
out=$(cd "$out" && pwd)
# A program folder of the tour's own: its configurations, firmware files and
# downloads never touch a user's.
home=$(mktemp -d "${TMPDIR:-/tmp}/vizmo-screenshots.XXXXXX")
trap 'rm -rf "$home"' EXIT
# The window also looks for the adapter firmware in the current folder.
cd "$home"

# The screen is just big enough for the largest window (the Log view on its
# Calibration tab, 1100x700); each picture is cropped to its window. The
# update server is a closed local port, so nothing of the tour reaches out of
# this computer. The whole tour takes about two and a half minutes, most of
# it the full simulated download behind the Log view's pictures.
start=$(date +%s)
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY VIZMO_HOME="$home" \
  VIZMO_UPDATE_URL=https://127.0.0.1:9/ \
  timeout 900 xvfb-run -a -s "-screen 0 1100x700x24" \
  "$top/build/app/window/vizmo_screenshot_tour" "$out" "$@"
echo "Pictures in $out ($(( $(date +%s) - start )) s)"
