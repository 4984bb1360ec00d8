#!/usr/bin/env bash
# Packages the staged Windows program (a folder holding tessaly.exe, tessaly-cli.exe, the media
# probe, Qt's DLLs and plugins, the mingw runtime, qt.conf and the resources) into
#   OUT/Tessaly-Setup-<version>.exe      the installer (Debian's nsis, 64-bit stubs)
#   OUT/Tessaly-<version>-portable.zip   the same files in one folder, to run from anywhere
# First it checks that the folder is whole: every DLL that a program or plugin in it imports is in
# the folder or is one of the system's, so an installed program never fails on a missing DLL.
# Usage: scripts/windows-package.sh STAGED_FOLDER [OUT_FOLDER]   (default OUT: build/windows-package)
#        TESSALY_VERSION=x.y.z overrides the version read from CMakeLists.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "windows-package: $*" >&2; exit 1; }

stage=${1:-}
[ -n "$stage" ] || fail "usage: scripts/windows-package.sh STAGED_FOLDER [OUT_FOLDER]"
[ -d "$stage" ] || fail "no staged program folder at $stage"
stage=$(cd "$stage" && pwd)
out=${2:-$root/build/windows-package}
mkdir -p "$out"
out=$(cd "$out" && pwd)
for tool in makensis zip convert x86_64-w64-mingw32-objdump x86_64-w64-mingw32-windres; do
  command -v "$tool" >/dev/null || fail "$tool is needed (bash scripts/setup.sh)"
done
version=${TESSALY_VERSION:-$(sed -n 's/^project(Tessaly VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "cannot tell the version (got '$version')"

# What a Windows user's machine must find beside the program.
for f in tessaly.exe tessaly-cli.exe tessaly-media-probe.exe qt.conf platforms/qwindows.dll; do
  [ -f "$stage/$f" ] || fail "the staged folder lacks $f"
done
compgen -G "$stage/styles/*.dll" >/dev/null || fail "the staged folder lacks Qt's style plugins (styles/*.dll)"

# Each program carries its icon, version and application manifest (cmake/WindowsResources.cmake).
for exe in tessaly.exe tessaly-cli.exe tessaly-media-probe.exe; do
  resources=$(x86_64-w64-mingw32-windres -i "$stage/$exe" -O rc 2>/dev/null || true)
  grep -q 'RT_MANIFEST' <<<"$resources" || fail "$exe carries no application manifest"
  grep -q 'VERSIONINFO' <<<"$resources" || fail "$exe carries no version resource"
  grep -q 'RT_GROUP_ICON\| ICON ' <<<"$resources" || fail "$exe carries no icon"
  grep -q "VALUE \"ProductVersion\", \"$version\"" <<<"$resources" ||
    fail "$exe's version resource is not version $version"
  for setting in longPathAware PerMonitorV2 Microsoft.Windows.Common-Controls; do
    grep -aq "$setting" "$stage/$exe" || fail "$exe's manifest lacks $setting"
  done
done

# The window program is a windowed (GUI-subsystem, 2) program, so that no console opens beside it
# from the Start menu; the CLI and the media probe are console (3) programs, run from a terminal.
subsystem() { x86_64-w64-mingw32-objdump -p "$stage/$1" | sed -n 's/^Subsystem[[:space:]]*0*\([0-9a-f]*\).*/\1/p'; }
[ "$(subsystem tessaly.exe)" = 2 ] || fail "tessaly.exe is not a windowed program (subsystem $(subsystem tessaly.exe), not 2)"
for exe in tessaly-cli.exe tessaly-media-probe.exe; do
  [ "$(subsystem "$exe")" = 3 ] || fail "$exe is not a console program (subsystem $(subsystem "$exe"), not 3)"
done

# Every import of every program and DLL: in the folder, or a DLL of Windows itself.
system_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
[ -d "$system_dlls" ] || fail "Wine's list of system DLLs ($system_dlls) is needed: apt-get install wine64"
declare -A present=()
while IFS= read -r f; do present[${f,,}]=1; done < <(find "$stage" -maxdepth 1 -type f -iname '*.dll' -printf '%f\n')
missing=()
while IFS= read -r -d '' binary; do
  while IFS= read -r dll; do
    lower=${dll,,}
    [ -n "${present[$lower]:-}" ] && continue
    # Wine also carries DLLs that Windows does not (zlib, its own, the redistributable runtimes):
    # those must ship with the program.
    if [ -e "$system_dlls/$lower" ] && ! [[ $lower =~ ^(zlib1|wine.*|msvc[pr][0-9].*|vcruntime.*|d3dx.*|x3daudio.*|xactengine.*|xapofx.*)\.dll$ ]]; then
      continue
    fi
    # API sets name contracts that every Windows resolves to its own DLLs; Wine lacks some.
    [[ $lower == api-ms-win-* || $lower == ext-ms-win-* ]] && continue
    missing+=("${binary#"$stage"/} needs $dll")
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
done < <(find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
if [ ${#missing[@]} -gt 0 ]; then
  printf 'windows-package: %s, which is neither in the folder nor a system DLL\n' "${missing[@]}" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The installer's file lists: each folder's files in one SetOutPath; the uninstaller deletes the
# same files, then each folder deepest first, and only if it is empty.
nsis_text() { # a path for NSIS: backslashes, $ doubled
  local p=${1//\//\\}
  printf '%s' "${p//\$/\$\$}"
}
: > "$work/files.nsh"
: > "$work/unfiles.nsh"
while IFS= read -r -d '' dir; do
  rel=${dir#"$stage"}
  rel=${rel#/}
  target='$INSTDIR'
  [ -n "$rel" ] && target="\$INSTDIR\\$(nsis_text "$rel")"
  printf 'SetOutPath "%s"\n' "$target" >> "$work/files.nsh"
  while IFS= read -r -d '' file; do
    name=${file##*/}
    [[ $name == *\"* ]] && fail "a file name with a double quote cannot be installed: $file"
    [ -z "$rel" ] && [ "${name,,}" = uninstall.exe ] && fail "the staged folder must not hold uninstall.exe"
    printf 'File "%s"\n' "$file" >> "$work/files.nsh"
    printf 'Delete "%s\\%s"\n' "$target" "$(nsis_text "$name")" >> "$work/unfiles.nsh"
  done < <(find "$dir" -maxdepth 1 -type f -print0 | sort -z)
done < <(find "$stage" -type d -print0 | sort -z)
find "$stage" -mindepth 1 -type d -printf '%P\n' | sort -r | while IFS= read -r rel; do
  printf 'RMDir "$INSTDIR\\%s"\n' "$(nsis_text "$rel")" >> "$work/unfiles.nsh"
done

bash "$root/scripts/windows-icon.sh" "$work/tessaly.ico"
size_kb=$(du -sk --apparent-size "$stage" | cut -f1)
installer="$out/Tessaly-Setup-$version.exe"
rm -f "$installer"
if ! makensis -V2 -NOCD -DVERSION="$version" -DOUT_FILE="$installer" -DICON="$work/tessaly.ico" \
  -DSIZE_KB="$size_kb" -DFILES_NSH="$work/files.nsh" -DUNFILES_NSH="$work/unfiles.nsh" \
  "$root/share/windows/installer.nsi" > "$work/makensis.log" 2>&1; then
  cat "$work/makensis.log" >&2
  fail "makensis failed"
fi
[ -s "$installer" ] || fail "makensis wrote no installer"

# The portable zip: one folder named after the version, the same files.
portable="$out/Tessaly-$version-portable.zip"
rm -f "$portable"
mkdir "$work/zip"
cp -a "$stage" "$work/zip/Tessaly-$version"
(cd "$work/zip" && zip -q -r -X "$portable" "Tessaly-$version")

echo "windows-package: $installer ($(du -k "$installer" | cut -f1) KiB)"
echo "windows-package: $portable ($(du -k "$portable" | cut -f1) KiB)"
