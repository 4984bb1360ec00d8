#!/usr/bin/env bash
# Every tracked C++ file as .clang-format lays it out; names each file that differs, changes
# nothing (`cmake --build --preset release --target format` applies the layout).
# Usage: bash scripts/check-format.sh [file...]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is missing: bash scripts/setup.sh installs it"; exit 1; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc')
fi
if printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run -Werror; then
  echo "Formatting kept: ${#files[@]} files as .clang-format lays them out"
else
  echo "Some files differ from .clang-format (above); apply it with the format target"
  exit 1
fi
