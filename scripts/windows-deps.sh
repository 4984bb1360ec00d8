#!/usr/bin/env bash
# Cross-builds the libraries of the Windows program from Debian's own source packages with the
# project's mingw-w64 toolchain: Qt (or its prebuilt cache from the shared folder), SQLite's
# amalgamation with FTS5, TagLib, Exiv2, ZenLib and MediaInfoLib. Each goes into a folder of its
# own under the cache, named by its source version and a digest of its recipe and options, so a
# second run only checks. Prints one line per library; logs go beside the builds, and a failure
# prints its log's tail. Writes build/windows-deps.cmake, which scripts/windows-build.sh reads.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
shared="${TESSALY_SHARED_DIR:-$root/../shared}"
cache="${TESSALY_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaly/windows-deps}"
jobs="${TESSALY_JOBS:-4}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
host=x86_64-w64-mingw32
mkdir -p "$cache/src" "$root/build"
# One run at a time per cache: the cache is shared by every clone on the machine.
exec 9>"$cache/.lock"
flock 9

for tool in $host-g++-posix tclsh dpkg-source cmake ninja; do
  command -v "$tool" >/dev/null || { echo "windows-deps: $tool is missing (bash scripts/setup.sh)" >&2; exit 1; }
done
# Debian's TagLib takes UTF-8 CPP from libutfcpp-dev (headers only, no glibc in that folder).
[ -f /usr/include/utf8cpp/utf8/checked.h ] || { echo "windows-deps: libutfcpp-dev is missing (bash scripts/setup.sh)" >&2; exit 1; }

sudo_=""
[ "$(id -u)" -ne 0 ] && sudo_="sudo"

# apt-get source needs a deb-src entry beside each deb one: the same archives, suites and parts.
ensure_deb_src() {
  if apt-get indextargets 2>/dev/null | grep -q '^Identifier: Sources$'; then return; fi
  local list=/etc/apt/sources.list.d/tessaly-deb-src.sources
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && [ "$f" != "$list" ] || continue
      grep -q '^URIs: .*debian' "$f" || continue
      sed -e 's/^Types: .*/Types: deb-src/' "$f"
      echo
    done
  } | $sudo_ tee "$list.new" >/dev/null
  $sudo_ mv "$list.new" "$list"
  echo "windows-deps: added deb-src entries for the Debian archives apt uses ($list)"
  $sudo_ apt-get update >"$cache/apt-update.log" 2>&1 || { tail -20 "$cache/apt-update.log"; exit 1; }
}

# The version apt-get source would fetch.
source_version() {
  apt-get source --print-uris "$1" 2>/dev/null | sed -n "s/^'[^']*' $1_\([^ ]*\)\.dsc .*/\1/p" | head -1
}

# Unpacks a source package once into the cache; prints its folder.
unpacked_source() {
  local name=$1 version=$2 dir="$cache/src/$1-$2"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$cache/src/dl-$name"
    mkdir -p "$cache/src/dl-$name"
    (cd "$cache/src/dl-$name" && apt-get source --download-only "$name=$version" &&
      dpkg-source --no-check -x ./*.dsc "$dir") >"$cache/src/$name.log" 2>&1 ||
      { echo "windows-deps: cannot fetch the source of $name $version" >&2; tail -20 "$cache/src/$name.log" >&2; exit 1; }
    rm -rf "$cache/src/dl-$name"
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

cmake_cross() { # source folder, build folder, prefix, options...
  local src=$1 bld=$2 prefix=$3
  shift 3
  rm -rf "$bld" # a folder configured before keeps its old install paths
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$zlib_prefix" "$@" &&
    cmake --build "$bld" -j "$jobs" && cmake --install "$bld"
}

# ---- recipes: each builds the source in $1 into the prefix $2 (the digest of its text keys it)
opts_sqlite="-DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -DSQLITE_ENABLE_MATH_FUNCTIONS"
build_sqlite3() {
  local src=$1 prefix=$2 bld=$1/../sqlite3-build
  rm -rf "$bld" && mkdir -p "$bld" "$prefix/include" "$prefix/lib"
  # The amalgamation is generated with the build machine's compiler and tclsh.
  (cd "$bld" && "$src/configure" --enable-fts5 && make sqlite3.c)
  # shellcheck disable=SC2086
  $host-gcc-posix -O2 $opts_sqlite -c "$bld/sqlite3.c" -o "$bld/sqlite3.o"
  $host-ar rcs "$prefix/lib/libsqlite3.a" "$bld/sqlite3.o"
  cp "$bld/sqlite3.h" "$bld/sqlite3ext.h" "$prefix/include/"
}

build_taglib() {
  cmake_cross "$1" "$1/../taglib-build" "$2" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_BINDINGS=OFF -DWITH_ZLIB=ON -DCMAKE_CXX_FLAGS="-isystem /usr/include/utf8cpp"
}

build_exiv2() {
  cmake_cross "$1" "$1/../exiv2-build" "$2" -DBUILD_SHARED_LIBS=OFF -DEXIV2_ENABLE_XMP=OFF -DEXIV2_ENABLE_BMFF=ON \
    -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_ENABLE_NLS=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF \
    -DEXIV2_ENABLE_PNG=ON -DEXIV2_ENABLE_WEBREADY=OFF -DEXIV2_ENABLE_CURL=OFF -DEXIV2_BUILD_DOC=OFF \
    -DEXIV2_ENABLE_WIN_UNICODE=ON # paths as UTF-16: a narrow path is the ANSI code page's, which cannot name every file
}

build_libzen() {
  cmake_cross "$1/Project/CMake" "$1/../libzen-build" "$2" -DBUILD_SHARED_LIBS=OFF -DENABLE_UNICODE=ON
}

# MediaInfo is opened at run time by the name MediaInfo.dll, as on Linux by libmediainfo.so.0:
# a DLL of its own, with ZenLib inside it.
build_libmediainfo() {
  # Its .def file gives the same ordinal twice, which GNU ld refuses, and the Java bindings are not
  # wanted: without both, ld exports the C interface by name.
  sed -i '/MediaInfoDLL\/MediaInfoDLL\.def/d; /MediaInfoDLL\/MediaInfoJNI\.cpp/d' "$1/Project/CMake/CMakeLists.txt"
  cmake_cross "$1/Project/CMake" "$1/../libmediainfo-build" "$2" -DBUILD_SHARED_LIBS=ON -DBUILD_ZENLIB=OFF \
    -DBUILD_ZLIB=OFF -DCMAKE_PREFIX_PATH="$libzen_prefix;$zlib_prefix" -DZenLib_DIR="$libzen_prefix/lib/cmake/zenlib"
  local dll
  dll=$(find "$2/bin" "$2/lib" -maxdepth 1 -iname '*mediainfo*.dll' | head -1)
  [ -n "$dll" ] || { echo "no MediaInfo DLL was built" >&2; return 1; }
  [ "$(basename "$dll")" = MediaInfo.dll ] || cp "$dll" "$2/bin/MediaInfo.dll"
}

qt_options="-G Ninja -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_sql=OFF -DINPUT_opengl=no -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF"
# Qt's own build: the shared libraries of the runtime, so no -static from the project's toolchain.
build_qt6_base() {
  local src=$1 prefix=$2/qt-mingw bld=$1/../qt6-base-build
  local chain=$1/../qt-toolchain.cmake
  sed '/CMAKE_EXE_LINKER_FLAGS_INIT/d' "$toolchain" >"$chain"
  rm -rf "$bld"
  # shellcheck disable=SC2086
  cmake -S "$src" -B "$bld" $qt_options -DCMAKE_TOOLCHAIN_FILE="$chain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake &&
    cmake --build "$bld" -j "$jobs" && cmake --install "$bld"
}

# Builds (or finds) one library; sets the variable <name>_prefix (dashes as underscores).
dependency() {
  local name=$1 recipe=$2 extra_key=${3:-}
  local version digest dir var=${1//-/_}_prefix
  version=$(source_version "$name")
  [ -n "$version" ] || { echo "windows-deps: apt has no source of $name" >&2; exit 1; }
  digest=$( { declare -f "$recipe" cmake_cross; echo "$extra_key"; cat "$toolchain"; $host-g++-posix -dumpfullversion; } |
    sha256sum | cut -c1-12)
  dir="$cache/$name-$version-$digest"
  printf -v "$var" '%s' "$dir"
  if [ -f "$dir/.built" ]; then
    echo "windows-deps: $name $version cached"
    return
  fi
  local src log="$cache/$name-$version-$digest.log"
  src=$(unpacked_source "$name" "$version")
  rm -rf "$dir"
  local start=$SECONDS
  if ! ("$recipe" "$src" "$dir") >"$log" 2>&1; then
    echo "windows-deps: building $name $version failed; the end of $log:" >&2
    tail -40 "$log" >&2
    exit 1
  fi
  touch "$dir/.built"
  echo "windows-deps: $name $version built ($((SECONDS - start)) s)"
}

ensure_deb_src

# zlib from Debian's mingw-w64 package, in the toolchain's root.
zlib_prefix=/usr/$host
[ -f "$zlib_prefix/lib/libz.a" ] || { echo "windows-deps: libz-mingw-w64-dev is missing (bash scripts/setup.sh)" >&2; exit 1; }

# Qt: the shared folder's prebuilt copy when its digest matches, else built from source the same way.
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null || true)
[ -n "$qt_version" ] || { echo "windows-deps: qt6-base-dev-tools is missing (bash scripts/setup.sh)" >&2; exit 1; }
qt_digest=$( { echo "$qt_options"; declare -f build_qt6_base; } | sha256sum | cut -c1-12)
qt6_base_prefix="$cache/qt6-base-$qt_version-$qt_digest"
tarball="$shared/windows/qt6-base-6.4.2-mingw-w64-x86_64.tar.xz"
if [ -f "$qt6_base_prefix/.built" ]; then
  echo "windows-deps: qt6-base $qt_version cached"
elif [ -f "$tarball" ] && [ "$qt_version" = "6.4.2+dfsg-10" ] &&
  (cd "$shared/windows" && grep " $(basename "$tarball")\$" SHA256SUMS | sha256sum -c --status); then
  rm -rf "$qt6_base_prefix" && mkdir -p "$qt6_base_prefix"
  tar -xJf "$tarball" -C "$qt6_base_prefix"
  touch "$qt6_base_prefix/.built"
  echo "windows-deps: qt6-base $qt_version unpacked from $tarball"
else
  [ -f "$tarball" ] && echo "windows-deps: $tarball does not match its SHA256SUMS or the host tools; building Qt" >&2
  src=$(unpacked_source qt6-base "$qt_version")
  log="$qt6_base_prefix.log"
  rm -rf "$qt6_base_prefix"
  start=$SECONDS
  if ! (build_qt6_base "$src" "$qt6_base_prefix") >"$log" 2>&1; then
    echo "windows-deps: building qt6-base failed; the end of $log:" >&2
    tail -40 "$log" >&2
    exit 1
  fi
  touch "$qt6_base_prefix/.built"
  echo "windows-deps: qt6-base $qt_version built ($((SECONDS - start)) s)"
fi

dependency sqlite3 build_sqlite3 "$opts_sqlite"
dependency taglib build_taglib
dependency exiv2 build_exiv2
dependency libzen build_libzen
dependency libmediainfo build_libmediainfo "$libzen_prefix"

cat >"$root/build/windows-deps.cmake.new" <<EOF
# Written by scripts/windows-deps.sh: where the Windows libraries were built.
set(TESSALY_WINDOWS_QT "$qt6_base_prefix/qt-mingw" CACHE PATH "" FORCE)
set(TESSALY_WINDOWS_SQLITE "$sqlite3_prefix" CACHE PATH "" FORCE)
set(TESSALY_WINDOWS_TAGLIB "$taglib_prefix" CACHE PATH "" FORCE)
set(TESSALY_WINDOWS_EXIV2 "$exiv2_prefix" CACHE PATH "" FORCE)
set(TESSALY_WINDOWS_MEDIAINFO "$libmediainfo_prefix" CACHE PATH "" FORCE)
set(TESSALY_WINDOWS_ZEN "$libzen_prefix" CACHE PATH "" FORCE)
EOF
mv "$root/build/windows-deps.cmake.new" "$root/build/windows-deps.cmake"

# Old builds: the folders of a library that the current recipes no longer name. The cache is
# shared by every clone on the machine, and a clone on an older recipe still uses its own, so
# only those no run has used for TESSALY_DEPS_KEEP_DAYS days (default 7) are removed.
keep_days="${TESSALY_DEPS_KEEP_DAYS:-7}"
in_use=("$qt6_base_prefix" "$sqlite3_prefix" "$taglib_prefix" "$exiv2_prefix" "$libzen_prefix" "$libmediainfo_prefix")
for dir in "${in_use[@]}"; do touch "$dir/.used"; done
for name in qt6-base sqlite3 taglib exiv2 libzen libmediainfo; do
  for old in "$cache/$name"-*; do
    [ -e "$old" ] || continue
    folder=${old%.log}
    case " ${in_use[*]} " in *" $folder "*) continue ;; esac
    stamp="$folder/.used"
    [ -f "$stamp" ] || stamp="$folder/.built"
    [ -f "$stamp" ] || stamp="$old"
    [ -n "$(find "$stamp" -maxdepth 0 -mtime "+$((keep_days - 1))" 2>/dev/null)" ] || [ "$keep_days" -eq 0 ] || continue
    size=$(du -sh "$old" 2>/dev/null | cut -f1)
    rm -rf "$old"
    echo "windows-deps: removed $(basename "$old") ($size), which the current recipes do not use and no run used for $keep_days days"
  done
done
echo "windows-deps: kept the builds the current recipes use in $cache"
