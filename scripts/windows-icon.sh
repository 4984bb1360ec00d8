#!/usr/bin/env bash
# Makes the Windows icon (.ico) from the program's PNG icons: the 256 pixel one for the large sizes
# Explorer shows, the 64 pixel one of the title bar for the small ones. Used by the Windows build
# (each executable's icon) and by scripts/windows-package.sh (the installer's icon).
# Usage: scripts/windows-icon.sh OUT.ico
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: windows-icon.sh OUT.ico}
large=$root/share/tessaly-256.png
small=$root/bin/main_icon.png
command -v convert >/dev/null || { echo "windows-icon: ImageMagick's convert is needed (bash scripts/setup.sh)" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
convert "$large" \( "$large" -resize 128x128 \) "$small" \( "$small" -resize 48x48 \) \
  \( "$small" -resize 32x32 \) \( "$small" -resize 24x24 \) \( "$small" -resize 16x16 \) "$out.tmp.ico"
mv "$out.tmp.ico" "$out"
