#!/usr/bin/env bash
# Drives the Windows program under Wine on Xvfb, in a fresh prefix, against the Linux build on the
# same files: the window comes up (a screenshot is kept), and tessaly-cli.exe sorts with --dry-run
# (nothing changes), sorts (the same tree as the Linux build's sort), lists the run, takes it back
# (the tree byte for byte as before), renames by a template (the same names as on Linux), prints
# the media facts of the fixtures (the same values as on Linux), and the window program makes a
# VIP backup whose digest equals sha256sum's. Exits non-zero on any difference.
#   TESSALY_WINDOWS_PROGRAM  the program's folder (default: build/windows-program/bin, made by
#                            scripts/windows-build.sh); it is copied into the prefix first
#   TESSALY_LINUX_CLI        the Linux build's tessaly-cli (default: build/release/tessaly-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
program="${TESSALY_WINDOWS_PROGRAM:-$root/build/windows-program/bin}"
linux_cli="${TESSALY_LINUX_CLI:-$root/build/release/tessaly-cli}"
out="${TESSALY_WINDOWS_CHECK_DIR:-$root/build/windows-check}"

wine=$(command -v wine64 || true)
[ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || echo "$(dirname "${wine:-/usr/lib/wine/wine64}")/wineserver")
for need in "$wine" "$wineserver" "$program/tessaly-cli.exe" "$program/tessaly.exe" "$linux_cli"; do
  [ -n "$need" ] && [ -e "$need" ] || { echo "windows-cli-check: missing ${need:-wine64} (scripts/windows-build.sh, the release build)" >&2; exit 1; }
done
command -v python3 >/dev/null && command -v import >/dev/null && command -v Xvfb >/dev/null ||
  { echo "windows-cli-check: python3, imagemagick and xvfb are needed" >&2; exit 1; }

rm -rf "$out" && mkdir -p "$out"
scratch=$(mktemp -d)
xvfb_pid=""
window_pid=""
cleanup() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null || true
  WINEPREFIX="$scratch/wine" "$wineserver" -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display" WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d "" /f >/dev/null 2>&1

# The program somewhere else than where it was built, in a folder with a space: it must find its
# DLLs, plugins and resources from its own folder.
installed="$WINEPREFIX/drive_c/Program Files/Tessaly Check"
mkdir -p "$(dirname "$installed")"
cp -r "$program" "$installed"
win_cli='C:\Program Files\Tessaly Check\tessaly-cli.exe'
win_gui='C:\Program Files\Tessaly Check\tessaly.exe'

# A Unix path as Wine shows it: the root is drive Z:.
winpath() { echo "Z:$1" | tr / '\\'; }
wcli() { # runs tessaly-cli.exe in the working folder $1; its output without Windows line ends
  local dir=$1
  shift
  (cd "$dir" && timeout 300 "$wine" "$win_cli" "$@") | tr -d '\r'
}
# Every file under a folder with its content's digest, relative paths sorted.
snapshot() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }

make_tree() { # the sort's source: media files, a text, a file in a sub-folder
  mkdir -p "$1/inbox/sub"
  cp "$root/tests/fixtures/media/photo_gps.jpg" "$1/inbox/photo.jpg"
  cp "$root/tests/fixtures/media/joint_stereo.mp3" "$1/inbox/song.mp3"
  cp "$root/tests/fixtures/media/tone.flac" "$1/inbox/tone.flac"
  printf 'notes\n' >"$1/inbox/notes.txt"
  printf 'deep\n' >"$1/inbox/sub/deep.txt"
}
profiles() { # $1: the sorted tree's root as the program should see it, $2: the separator
  local r=$1 s=$2
  cat <<EOF
{"media": {"folder_tree": {"Photos": {}, "Music": {}, "Texts": {}},
  "groups": [
    {"name": "Photos", "destination": "${r}${s}Photos", "criteria": [{"field": "Extension", "operator": "equals", "value": ".jpg"}]},
    {"name": "Joint stereo", "destination": "${r}${s}Music", "criteria": [{"field": "Mode", "operator": "equals", "value": "Joint stereo"}]},
    {"name": "Texts", "destination": "${r}${s}Texts", "criteria": [{"field": "Extension", "operator": "equals", "value": ".txt"}]}]}}
EOF
}

# ---- the window
mkdir -p "$scratch/gui"
(cd "$scratch/gui" && exec "$wine" "$win_gui" >"$out/window.log" 2>&1) &
window_pid=$!
shown=""
for _ in $(seq 1 60); do
  if command -v xdotool >/dev/null; then
    xdotool search --onlyvisible --name Tessaly >/dev/null 2>&1 && { shown=1; break; }
  elif grep -q "Loading configuration" "$out/window.log" 2>/dev/null; then
    sleep 5; shown=1; break
  fi
  sleep 1
done
sleep 3
import -window root "$out/window.png"
if [ -n "$shown" ] && kill -0 "$window_pid" 2>/dev/null; then pass "the window is up ($out/window.png)"; else fail "the window did not come up (see $out/window.log)"; fi
tr -d '\r' <"$out/window.log" | grep -q "Моніторинг неможливий" &&
  pass "the console says that no journal can be read under Wine" || fail "no journal line on the console"
kill "$window_pid" 2>/dev/null || true
wait "$window_pid" 2>/dev/null || true
window_pid=""
"$wineserver" -w 2>/dev/null || true

# ---- sort: --dry-run, the sort, runs, undo
lin="$scratch/linux" win="$scratch/windows"
make_tree "$lin"
make_tree "$win"
profiles "$lin/sorted" / >"$lin/profiles.json"
profiles "$(winpath "$win/sorted" | sed 's/\\/\\\\/g')" '\\' >"$win/profiles.json"
before=$(snapshot "$win/inbox")

wcli "$win" sort "$(winpath "$win/inbox")" --profile media --profiles profiles.json --root "$(winpath "$win/sorted")" --dry-run \
  >"$out/sort-dry-run.txt" 2>&1 || fail "sort --dry-run exited non-zero (see $out/sort-dry-run.txt)"
if [ "$(snapshot "$win/inbox")" = "$before" ] && [ ! -e "$win/sorted" ]; then pass "sort --dry-run changed nothing"; else fail "sort --dry-run changed the tree"; fi
grep -q "photo.jpg" "$out/sort-dry-run.txt" && pass "sort --dry-run lists the files" || fail "sort --dry-run does not list photo.jpg"

(cd "$lin" && "$linux_cli" sort "$lin/inbox" --profile media --profiles profiles.json --root "$lin/sorted") >"$out/sort-linux.txt" 2>&1 || true
wcli "$win" sort "$(winpath "$win/inbox")" --profile media --profiles profiles.json --root "$(winpath "$win/sorted")" \
  >"$out/sort.txt" 2>&1 || fail "sort exited non-zero (see $out/sort.txt)"
if [ -n "$(snapshot "$win/sorted")" ] && [ "$(snapshot "$win/sorted")" = "$(snapshot "$lin/sorted")" ] &&
  [ "$(snapshot "$win/inbox")" = "$(snapshot "$lin/inbox")" ]; then
  pass "the sort left the same tree as the Linux build's"
else
  fail "the sort's tree differs from the Linux build's"
  diff <(snapshot "$lin/sorted"; snapshot "$lin/inbox") <(snapshot "$win/sorted"; snapshot "$win/inbox") || true
fi
grep -q "^Sorted: " "$out/sort.txt" && diff <(grep "^Sorted: " "$out/sort-linux.txt") <(grep "^Sorted: " "$out/sort.txt") >/dev/null &&
  pass "the sort's summary equals the Linux build's: $(grep '^Sorted: ' "$out/sort.txt")" || fail "the sort's summary differs"

wcli "$win" runs >"$out/runs.txt" 2>&1 || fail "runs exited non-zero"
grep -qi "sort" "$out/runs.txt" && pass "runs lists the sort" || fail "runs does not list the sort (see $out/runs.txt)"
wcli "$win" undo >"$out/undo.txt" 2>&1 || fail "undo exited non-zero (see $out/undo.txt)"
# The folders the sort made go too, as on Linux.
if [ "$(snapshot "$win/inbox")" = "$before" ] && [ ! -e "$win/sorted" ]; then
  pass "undo put every file back, byte for byte, and removed the folders the sort made"
else
  fail "after undo the tree differs from before the sort"; diff <(echo "$before") <(snapshot "$win/inbox") || true
fi

# ---- a template rename
template='[{"data_type": "Original Name", "separator": "_"}, {"data_type": "Text", "display_text": "trip"}]'
mkdir -p "$lin/rename" "$win/rename"
for d in "$lin/rename" "$win/rename"; do
  cp "$root/tests/fixtures/media/photo_exif.jpg" "$root/tests/fixtures/media/picture.png" "$d/"
  printf 'x\n' >"$d/notes.txt"
done
(cd "$lin" && "$linux_cli" rename "$lin/rename" --template "$template") >"$out/rename-linux.txt" 2>&1 || true
wcli "$win" rename "$(winpath "$win/rename")" --template "$template" >"$out/rename.txt" 2>&1 || fail "rename exited non-zero (see $out/rename.txt)"
if [ "$(ls "$win/rename")" = "$(ls "$lin/rename")" ] && [ "$(ls "$win/rename")" != "$(printf 'notes.txt\nphoto_exif.jpg\npicture.png')" ]; then
  pass "the template rename gave the Linux build's names: $(ls "$win/rename" | tr '\n' ' ')"
else
  fail "the renamed files differ: Windows $(ls "$win/rename" | tr '\n' ' '), Linux $(ls "$lin/rename" | tr '\n' ' ')"
fi

# ---- media facts
media=(photo_exif.jpg photo_gps.jpg gps_zero_S.jpg picture.png cbr320.mp3 joint_stereo.mp3 tone.flac tone.m4a tone.ogg anamorphic.mp4 clip.mkv)
mkdir -p "$lin/media" "$win/media"
for f in "${media[@]}"; do cp -p "$root/tests/fixtures/media/$f" "$lin/media/"; cp -p "$root/tests/fixtures/media/$f" "$win/media/"; done
(cd "$lin/media" && "$linux_cli" info "${media[@]}") >"$out/info-linux.jsonl" 2>"$out/info-linux.err" || true
wcli "$win/media" info "${media[@]}" >"$out/info.jsonl" 2>"$out/info.err" || fail "info exited non-zero (see $out/info.err)"
# The folder is the one key that differs by nature; the times are of the same copies.
strip_dirs() { python3 -c 'import json,sys
for line in sys.stdin:
    r = json.loads(line); r.pop("Directory", None); r.pop("Path", None); print(json.dumps(r, ensure_ascii=False))'; }
if [ "$(wc -l <"$out/info.jsonl")" -eq "${#media[@]}" ] &&
  diff <(strip_dirs <"$out/info-linux.jsonl") <(strip_dirs <"$out/info.jsonl") >"$out/info.diff"; then
  pass "info on ${#media[@]} media files equals the Linux build's"
else
  fail "info differs from the Linux build's (see $out/info.diff)"
fi

# ---- a VIP backup by the window program
vip="$scratch/vip"
mkdir -p "$vip/files"
head -c 3000000 /dev/urandom >"$vip/files/important.bin"
dest=$(winpath "$vip/files/Backups")
python3 - "$(winpath "$vip/files/important.bin")" "$dest" >"$vip/vips_config.json" <<'EOF'
import json, sys
path, dest = sys.argv[1], sys.argv[2]
print(json.dumps({"settings": {"is_active": True},
                  "files": {path: {"enabled": True, "frequency": "Every 5 sec", "backups": True,
                                   "destination": dest, "history": []}}}))
EOF
(cd "$vip" && exec "$wine" "$win_gui" --hidden >"$out/vip-window.log" 2>&1) &
window_pid=$!
copy=""
for _ in $(seq 1 90); do
  copy=$(find "$vip/files/Backups" -name 'important_*.bin' 2>/dev/null | head -1 || true)
  [ -n "$copy" ] && [ -s "$vip/vips_hashes.json" ] && break
  sleep 1
done
kill "$window_pid" 2>/dev/null || true
wait "$window_pid" 2>/dev/null || true
window_pid=""
want=$(sha256sum "$vip/files/important.bin" | cut -d' ' -f1)
stored=$(python3 -c 'import json,sys; print(" ".join(str(v) for v in json.load(open(sys.argv[1])).values()))' "$vip/vips_hashes.json" 2>/dev/null || true)
if [ -n "$copy" ] && [ "$(sha256sum "$copy" | cut -d' ' -f1)" = "$want" ] && [[ " $stored " == *" $want "* ]]; then
  pass "the VIP backup $(basename "$copy") and its stored digest equal sha256sum ($want)"
else
  fail "no VIP backup with the digest $want (copy: ${copy:-none}; stored: ${stored:-none}; see $out/vip-window.log)"
fi

if [ "$failures" -gt 0 ]; then
  echo "windows-cli-check: $failures difference(s); the outputs are in $out"
  exit 1
fi
echo "windows-cli-check: the Windows build agrees with the Linux build; the outputs are in $out"
