#!/usr/bin/env bash
# A quick check that needs none of the cross-built libraries: compiles for Windows with mingw-w64,
# warnings as errors, the Windows forms of the platform layer, the platform's shared files, and
# every back-end file that includes no header of Qt, MediaInfo, TagLib, Exiv2, OpenSSL or SQLite.
# The files that do are compiled for Windows with those libraries (built from Debian's sources by
# scripts/windows-deps.sh) by scripts/windows-build.sh; what runs under Wine is tested by
# scripts/windows-tests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=x86_64-w64-mingw32-g++-posix
command -v "$CXX" >/dev/null || CXX=x86_64-w64-mingw32-g++
# Through ccache too, like every other build, so a tree checked before compiles almost nothing.
LAUNCH=""
command -v ccache >/dev/null && LAUNCH="ccache"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
shopt -s nullglob globstar
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Only nlohmann's headers from the system's include folder; the rest of it is glibc's.
mkdir -p "$out/include"
ln -s /usr/include/nlohmann "$out/include/nlohmann"

files=(platform/windows/**/*.cpp platform/*.cpp)
skipped=()
for f in back_function/**/*.cpp; do
  if grep -qE '#include <(Q[A-Za-z]+|MediaInfo[^>]*|taglib/[^>]*|exiv2/[^>]*|openssl/[^>]*|sqlite3\.h)>' "$f"; then
    skipped+=("$f")
  else
    files+=("$f")
  fi
done

export CXX LAUNCH out
printf '%s\n' "${files[@]}" | xargs -P "${TESSALY_JOBS:-4}" -I{} sh -c \
  '$LAUNCH "$CXX" -std=c++20 -Wall -Wextra -Wpedantic -Werror -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -D_GLIBCXX_USE_POSIX_SEMAPHORE=1 \
     -I. -isystem "$out/include" -c "$1" -o "$out/$(echo "$1" | tr / _).o"' _ {}
echo "Windows build: ${#files[@]} files compile with mingw-w64, warnings as errors"
echo "Left to scripts/windows-build.sh (they include a cross-built library's headers): ${skipped[*]}"
