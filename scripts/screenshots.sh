#!/usr/bin/env bash
# Redraws the README's pictures of every page (docs/screenshots/) in a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tessaly-screenshots
xvfb-run -a -s "-screen 0 1280x800x24" build/release/tools/screenshots/tessaly-screenshots docs/screenshots
