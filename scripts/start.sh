#!/usr/bin/env bash
# Sets up, builds and starts Tessaly. Settings files live in the build folder beside the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tessaly tessaly-cli
cd build/release
exec ./tessaly
