#!/usr/bin/env bash
# Redraws the README's pictures of every page in a virtual X display: docs/screenshots/ at the
# first window's 1000 x 600, docs/screenshots/800x500/ at the smallest window, and
# docs/screenshots/scale2/ at a scale factor of 2 on a 1920 x 1080 screen (the window bounded by it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tessaly-screenshots
draw=build/release/tools/screenshots/tessaly-screenshots
screen=(-s "-screen 0 1920x1080x24")
xvfb-run -a "${screen[@]}" "$draw" docs/screenshots
xvfb-run -a "${screen[@]}" "$draw" docs/screenshots/800x500 800x500
QT_SCALE_FACTOR=2 xvfb-run -a "${screen[@]}" "$draw" docs/screenshots/scale2
# The preview dialogs over the window, the Logs page holding a selected row, the Settings and
# Renaming pages, pictured from the X screen; palette PNGs keep each picture small.
shots=docs/screenshots/previews
dbus-run-session -- xvfb-run -a "${screen[@]}" "$draw" "$shots/1000x600" 1000x600 --dialogs
dbus-run-session -- xvfb-run -a "${screen[@]}" "$draw" "$shots/800x500" 800x500 --dialogs
QT_SCALE_FACTOR=2 dbus-run-session -- xvfb-run -a "${screen[@]}" "$draw" "$shots/scale2" --dialogs
for picture in "$shots"/*/*.png; do
  convert "$picture" -strip -dither None -colors 48 -define png:compression-level=9 "$picture"
done
# The condition tree editor with the README's example rule, at the smallest window's size.
cmake --build --preset release --target tessaly-condition-shot
xvfb-run -a "${screen[@]}" build/release/tools/screenshots/tessaly-condition-shot docs/screenshots/conditions.png 800x500
