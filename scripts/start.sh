#!/usr/bin/env bash
# Sets up, builds and starts Tessaly. Settings files live in the build folder beside the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tessaly tessaly-cli tessaly-journald
cd build/release
if [ "$(id -u)" -eq 0 ]; then
  echo "Running as root (a fresh build machine): starting Tessaly with --allow-root, which reads the volumes itself."
  exec ./tessaly --allow-root "$@"
fi
exec ./tessaly "$@"
