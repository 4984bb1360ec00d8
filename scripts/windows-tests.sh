#!/usr/bin/env bash
# Builds the Windows platform layer and its tests (tests/windows), and the back-end test suite
# (every test program of the Linux suite that needs no widgets, built by scripts/windows-build.sh
# with TESSALY_WINDOWS_TESTS=ON), with mingw-w64 (GoogleTest from Debian's sources), and runs them
# under Wine in a fresh prefix, on Xvfb for the windowed tests. Prints GoogleTest's summary of
# each test program, each failure and each skip with its reason, and the Linux-only test files
# that were left out; exits non-zero when a test fails or a program cannot be built or run.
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
# The whole back end and its suite, with the program's libraries and DLLs.
suite="${TESSALY_WINDOWS_SUITE_BUILD:-$root/build/windows-suite}"
if ! TESSALY_WINDOWS_TESTS=ON TESSALY_WINDOWS_PROGRAM_BUILD="$suite" TESSALY_WINDOWS_STAGE="$suite-program" \
  scripts/windows-build.sh >/dev/null; then
  # Its logs lie beside the build folder; the compiler's complaint is what a reader needs.
  grep -E -A3 "error|FAILED" "$suite.build.log" 2>/dev/null | head -40 >&2 || true
  echo "windows-tests: the back-end suite could not be built for Windows (see $suite.*.log)" >&2
  exit 1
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
  run_in "$build" "$program" "$@"
}
run_in() { # folder, program without .exe, environment
  local dir=$1 program=$2
  shift 2
  echo "== $program under Wine"
  local log="$dir/$program.log"
  if (cd "$dir" && timeout 300 env "$@" "$wine" "./$program.exe") >"$log" 2>&1; then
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

# The back-end suite: each program with the DLLs it loads beside it (MediaInfo.dll is looked for
# in the program's folder only, as the program does).
while read -r exe; do
  dir=$(dirname "$exe")
  cp -u "$suite-program"/bin/*.dll "$dir/"
  run_in "$dir" "$(basename "$exe" .exe)"
done <"$suite/windows-tests.txt"
if [ -s "$suite/windows-tests-left-out.txt" ]; then
  echo "== Not built for Windows (Linux only):"
  sed 's/^/   /' "$suite/windows-tests-left-out.txt"
fi
echo "windows-tests: $((SECONDS - started)) s in all"
exit $status
