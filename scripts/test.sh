#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release
bash scripts/check-windows.sh
ctest --preset release "$@"
