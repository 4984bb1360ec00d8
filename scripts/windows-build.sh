#!/usr/bin/env bash
# Builds the Windows program with mingw-w64 from the same sources as on Linux, after its
# libraries (scripts/windows-deps.sh), and stages it whole in build/windows-program/bin: the
# executables, MediaInfo.dll, the media readers' module, Qt's DLLs and plugins, the mingw
# runtime's DLLs, qt.conf and the resources, ready to be copied anywhere or packed.
# TESSALY_WINDOWS_TESTS=ON also builds the back-end test programs (scripts/windows-tests.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${TESSALY_WINDOWS_PROGRAM_BUILD:-$root/build/windows-program-build}"
stage="${TESSALY_WINDOWS_STAGE:-$root/build/windows-program}"
jobs="${TESSALY_JOBS:-4}"
tests="${TESSALY_WINDOWS_TESTS:-OFF}"

scripts/windows-deps.sh
qt=$(sed -n 's/^set(TESSALY_WINDOWS_QT "\(.*\)" CACHE.*/\1/p' build/windows-deps.cmake)

mkdir -p "$(dirname "$build")"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DTESSALY_MINGW_SHARED_RUNTIME=ON \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DTESSALY_WINDOWS_DEPS_FILE="$root/build/windows-deps.cmake" -DTESSALY_BUILD_TESTS="$tests" \
  >"$build.configure.log" 2>&1 || { tail -40 "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1 || { grep -E -B2 -A12 'error|FAILED' "$build.build.log" | head -80; exit 1; }
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" --strip >"$build.install.log" 2>&1 || { tail -20 "$build.install.log"; exit 1; }
# The runtime's and MediaInfo's DLLs come with their symbols; the program needs none of them.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll MediaInfo.dll; do
  x86_64-w64-mingw32-strip --strip-unneeded "$stage/bin/$dll"
done
echo "windows-build: the program is in $stage/bin"
