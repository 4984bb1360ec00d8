#!/usr/bin/env bash
# The Windows build under Wine beside the Linux build on the same files, best of several runs
# taken in turns (a warm Wine server, so one start of Wine is not counted against every run):
#  - tessaly-cli.exe info over 600 media files (the committed samples copied many times);
#  - a sort of 10,000 small files into two folders by extension, taken back with undo between runs.
# Target: the Windows build at most 3x the Linux build's time in both.
# Usage: bash bench/windows/under_wine.sh PROGRAM_FOLDER [LINUX_CLI] [RUNS]
#   PROGRAM_FOLDER holds tessaly-cli.exe with its DLLs (the staged program, the portable zip's
#   folder, or an installed one); LINUX_CLI defaults to build/release/tessaly-cli.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/bench/result_line.sh"
. "$repo/bench/media_copies.sh"
program=${1:-}
linux_cli=${2:-$repo/build/release/tessaly-cli}
runs=${3:-5}
if [ -z "$program" ] || [ ! -f "$program/tessaly-cli.exe" ]; then
  skip "windows: tessaly-cli.exe under Wine" "no Windows program folder with tessaly-cli.exe (${program:-none given})"
  exit 0
fi
wine=$(command -v wine64 || true)
[ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
if [ -z "$wine" ]; then skip "windows: tessaly-cli.exe under Wine" "wine64 is not installed"; exit 0; fi
wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver")
[ -x "$linux_cli" ] || { echo "build $linux_cli first (cmake --build --preset release)" >&2; exit 1; }
linux_cli=$(realpath "$linux_cli")

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$WINEPREFIX"
"$wineserver" -p # stays up between the runs
"$wine" wineboot --init >/dev/null 2>&1
exe="$(cd "$program" && pwd)/tessaly-cli.exe"
winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

samples=()
for f in "$repo"/tests/fixtures/media/*; do [ -f "$f" ] && samples+=("$f"); done
media="$work/media"
media_copies "$media" 600 "${samples[@]}"
plain="$work/plain"
for d in $(seq 1 100); do
  mkdir -p "$plain/d$d"
  for f in $(seq 1 50); do
    printf "%s\n" "$f" >"$plain/d$d/file${d}_$f.txt"
    printf "%s\n" "$f" >"$plain/d$d/file${d}_$f.log"
  done
done
json_text() { local s=${1//\\/\\\\}; printf '"%s"' "${s//\"/\\\"}"; }
profiles() { # ROOT_AS_THE_PROGRAM_SEES_IT SEPARATOR
  cat <<JSON
{"bench": {"folder_tree": {"Texts": {}, "Logs": {}}, "groups": [
  {"name": "Texts", "destination": $(json_text "$1$2Texts"), "criteria": [{"field": "Extension", "operator": "equals", "value": ".txt"}]},
  {"name": "Logs", "destination": $(json_text "$1$2Logs"), "criteria": [{"field": "Extension", "operator": "equals", "value": ".log"}]}]}}
JSON
}
wplain=$(winpath "$plain")
wmedia=$(winpath "$media")
profiles "$plain" / >"$work/linux.json"
profiles "$wplain" '\' >"$work/windows.json"
wprofiles=$(winpath "$work/windows.json")
# Each program keeps its own record of runs; the undo between runs puts the files back.
mkdir -p "$work/linux-cwd" "$work/windows-cwd"

run_ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >"$work/last.log" 2>&1 || { echo "failed: $* ($(tail -1 "$work/last.log"))" >&2; return 1; }
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}
# The Linux build keeps its record of runs in a home of its own, not the user's.
export HOME="$work/linux-home" XDG_STATE_HOME="$work/linux-home/state" XDG_DATA_HOME="$work/linux-home/data"
mkdir -p "$HOME"
linux_info() { "$linux_cli" info "$media"; }
windows_info() { "$wine" "$exe" info "$wmedia"; }
linux_sort() { (cd "$work/linux-cwd" && "$linux_cli" sort "$plain" --profile bench --profiles "$work/linux.json"); }
windows_sort() { (cd "$work/windows-cwd" && "$wine" "$exe" sort "$wplain" --profile bench --profiles "$wprofiles"); }
linux_undo() { (cd "$work/linux-cwd" && "$linux_cli" undo); }
windows_undo() { (cd "$work/windows-cwd" && "$wine" "$exe" undo); }
files_in_place() { [ "$(find "$plain" -mindepth 2 -type f | wc -l)" -eq 10000 ] && [ ! -e "$plain/Texts/file1_1.txt" ]; }

# The same records from both: the check that the timed work is the same work.
[ "$(linux_info | wc -l)" -eq 600 ] || { echo "the Linux build's info gave no 600 records" >&2; exit 1; }
[ "$(windows_info | tr -d '\r' | wc -l)" -eq 600 ] || { echo "tessaly-cli.exe info gave no 600 records" >&2; exit 1; }

best() { sort -n | head -1; }
li=() wi=() ls=() ws=()
for _ in $(seq 1 "$runs"); do
  li+=("$(run_ms linux_info)")
  wi+=("$(run_ms windows_info)")
  ls+=("$(run_ms linux_sort)")
  [ "$(find "$plain/Texts" -type f | wc -l)" -eq 5000 ] || { echo "the Linux sort did not move 5,000 texts: $(tail -1 "$work/last.log")" >&2; exit 1; }
  linux_undo >/dev/null 2>&1 && files_in_place || { echo "the Linux undo did not put the files back" >&2; exit 1; }
  ws+=("$(run_ms windows_sort)")
  [ "$(find "$plain/Texts" -type f | wc -l)" -eq 5000 ] || { echo "the sort under Wine did not move 5,000 texts" >&2; exit 1; }
  windows_undo >/dev/null 2>&1 && files_in_place || { echo "the undo under Wine did not put the files back" >&2; exit 1; }
done
t_li=$(printf '%s\n' "${li[@]}" | best) t_wi=$(printf '%s\n' "${wi[@]}" | best)
t_ls=$(printf '%s\n' "${ls[@]}" | best) t_ws=$(printf '%s\n' "${ws[@]}" | best)
printf '%-52s %8s ms\n' "info, 600 media files: Linux build" "$t_li" "info, 600 media files: under Wine" "$t_wi" \
  "sort, 10,000 files: Linux build" "$t_ls" "sort, 10,000 files: under Wine" "$t_ws"
result "windows: info over 600 media files under Wine (peer: the Linux build)" "$t_wi" "$t_li" ms "ratio<=3"
result "windows: sort of 10,000 files under Wine (peer: the Linux build)" "$t_ws" "$t_ls" ms "ratio<=3"
