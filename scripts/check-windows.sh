#!/usr/bin/env bash
# The Windows forms of the platform layer cannot run here; compiling them with mingw-w64 keeps them from rotting.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=x86_64-w64-mingw32-g++-posix
command -v "$CXX" >/dev/null || CXX=x86_64-w64-mingw32-g++
shopt -s nullglob globstar
files=(platform/windows/**/*.cpp)
[ ${#files[@]} -eq 0 ] && exit 0
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for f in "${files[@]}"; do
  "$CXX" -std=c++20 -Wall -Wextra -Wpedantic -Werror -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -I. -c "$f" -o "$out/$(basename "$f").o"
done
echo "Windows platform files compile with mingw-w64 (${#files[@]} files)"
