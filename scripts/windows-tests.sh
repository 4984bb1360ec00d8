#!/usr/bin/env bash
# Builds the Windows platform layer, the back-end parts that need no Qt, MediaInfo, TagLib, Exiv2
# or OpenSSL, and their tests with mingw-w64 (GoogleTest from Debian's sources), and runs them
# under Wine in a fresh prefix, on Xvfb for the windowed tests. Prints GoogleTest's summary of
# each test program; exits non-zero when a test fails or a program cannot be built or run.
set -euo pipefail
started=$SECONDS
cd "$(dirname "$0")/.."
root=$(pwd)
build="${TESSALY_WINDOWS_BUILD:-$root/build/windows}"
jobs="${TESSALY_JOBS:-4}"

wine=$(command -v wine64 || true)
[ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || echo "$(dirname "${wine:-/usr/lib/wine/wine64}")/wineserver")
if [ -z "$wine" ] || [ ! -x "$wineserver" ] || ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || [ ! -d /usr/src/googletest ]; then
  echo "windows-tests: wine64, g++-mingw-w64-x86-64 and googletest are needed (bash scripts/setup.sh)" >&2
  exit 1
fi

mkdir -p "$(dirname "$build")" # its configure log goes beside it, before CMake makes the folder
cmake -S tests/windows -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
# Each compile goes through ccache (cmake/Ccache.cmake); its own log tells how many came from it.
compiles="$build.ccache.log"
rm -f "$compiles"
CCACHE_STATSLOG="$compiles" cmake --build "$build" -j "$jobs"
if [ -s "$compiles" ]; then
  echo "windows-tests: $(grep -c '^# ' "$compiles") compiles, $(grep -c '^direct_cache_hit$\|^preprocessed_cache_hit$' "$compiles") from ccache"
fi

prefix=$(mktemp -d)
removable=$(mktemp -d)
cd_drive=$(mktemp -d)
# Drive T: lies on another file system where one is at hand, so a move to it is a copy.
other_drive=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
xvfb_pid=""
cleanup() {
  WINEPREFIX="$prefix/wine" "$wineserver" -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$prefix" "$removable" "$cd_drive" "$other_drive"
}
trap cleanup EXIT

# A display of its own for the list view and the display mode.
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display" WINEPREFIX="$prefix/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1
# Drive R: is removable, which keeps no recycle bin; drive S: a CD, which carries no journal.
ln -s "$removable" "$WINEPREFIX/dosdevices/r:"
ln -s "$cd_drive" "$WINEPREFIX/dosdevices/s:"
ln -s "$other_drive" "$WINEPREFIX/dosdevices/t:"
"$wine" reg add 'HKLM\Software\Wine\Drives' /v r: /d floppy /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Drives' /v s: /d cdrom /f >/dev/null 2>&1
# A crash ends the program instead of waiting in Wine's debugger.
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d "" /f >/dev/null 2>&1
# The drive's type is read when the prefix's services start.
"$wineserver" -k || true
export TESSALY_REMOVABLE_DRIVE="R:" TESSALY_CD_DRIVE="S:" TESSALY_OTHER_DRIVE="T:"

status=0
run() {
  local program=$1
  shift
  echo "== $program under Wine"
  local log="$build/$program.log"
  if (cd "$build" && timeout 600 env "$@" "$wine" "./$program.exe") >"$log" 2>&1; then
    :
  else
    status=1
  fi
  # GoogleTest's summary, with each failure and each skip and its reason.
  tr -d '\r' <"$log" >"$log.txt"
  grep -E -A6 ': Failure$' "$log.txt" | grep -v '^--$' || true
  grep -E -A1 ': Skipped$' "$log.txt" | grep -v '^--$' || true
  grep -E '^\[==========\] .* ran|^\[  (PASSED|FAILED|SKIPPED) ' "$log.txt" || cat "$log.txt"
}
# shcore=n,b makes Wine prefer a shcore.dll found on the search path, as Windows does.
run windows_platform_tests WINEDLLOVERRIDES="mscoree,mshtml=;shcore=n,b"
run windows_engine_tests
echo "windows-tests: $((SECONDS - started)) s in all"
exit $status
