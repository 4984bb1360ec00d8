#!/usr/bin/env bash
# The installed Windows program, driven under Wine: installs the installer silently into a fresh
# Wine prefix on a virtual display, starts the installed tessaly.exe and walks it with the keyboard
# (the start page, each tool page and Settings, Esc back each time, every page checked against
# the start page on screenshots), checks that an install over the running program is refused,
# lets the window program make a VIP backup, runs the installed tessaly-cli.exe (sort --dry-run,
# sort, runs, undo, a template rename, info against the Linux build's),
# then uninstalls silently and checks that no program file is left and the settings are.
# Screenshots and logs stay in the output folder as CI artifacts. Exits non-zero on the first
# failure with one line "windows-drive: FAILED: ..." telling what failed.
# Usage: scripts/windows-drive.sh [INSTALLER [OUT_FOLDER]]
#        (default INSTALLER: build/windows-package/Tessaly-Setup-<version>.exe, OUT: build/windows-drive)
#        TESSALY_LINUX_CLI: the Linux tessaly-cli to compare with (default build/release/tessaly-cli)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(Tessaly VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
installer=${1:-$root/build/windows-package/Tessaly-Setup-$version.exe}
[ -f "$installer" ] || { echo "windows-drive: FAILED: no installer at $installer (scripts/windows-package.sh makes it)" >&2; exit 1; }
installer=$(realpath "$installer")
out=${2:-$root/build/windows-drive}
linux_cli=${TESSALY_LINUX_CLI:-$root/build/release/tessaly-cli}
started=$SECONDS

fail() { echo "windows-drive: FAILED: $*" >&2; exit 1; }
# Any other command that fails ends the run with its line, never silently.
trap 'echo "windows-drive: FAILED: line $LINENO: \"$BASH_COMMAND\" exited with $?" >&2' ERR
step() { echo "windows-drive: $* ($((SECONDS - started)) s)"; }

wine=$(command -v wine64 || true)
[ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
[ -n "$wine" ] || fail "wine64 is needed (bash scripts/setup.sh)"
wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver")
for tool in Xvfb xdotool import compare sha256sum; do
  command -v "$tool" >/dev/null || fail "$tool is needed (bash scripts/setup.sh)"
done
[ -x "$linux_cli" ] || fail "the Linux build's tessaly-cli is needed at $linux_cli (cmake --build --preset release)"

rm -rf "$out"
mkdir -p "$out/shots"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=":$((500 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
for _ in $(seq 1 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.2; done
"$wine" wineboot --init >/dev/null 2>&1 || fail "wineboot could not make a prefix"
# A crash ends the program instead of waiting in Wine's debugger.
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d "" /f >/dev/null 2>&1
"$wineserver" -w || true # it may have ended already
winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# --- install ---------------------------------------------------------------------------------
t0=$SECONDS
"$wine" "$installer" /S >"$out/install.log" 2>&1 || fail "the silent install exited with $? (install.log)"
"$wineserver" -w || true # it may have ended already
install_seconds=$((SECONDS - t0))
dir="$WINEPREFIX/drive_c/Program Files/Tessaly"
for f in tessaly.exe tessaly-cli.exe tessaly-media-probe.exe qt.conf platforms/qwindows.dll uninstall.exe; do
  [ -f "$dir/$f" ] || fail "the install left no $f in C:\\Program Files\\Tessaly"
done
find "$dir" -type f -printf '%P\n' | sort > "$out/installed-files.txt"
lnk="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tessaly.lnk"
[ -f "$lnk" ] || fail "no Start-menu entry (ProgramData\\...\\Start Menu\\Programs\\Tessaly.lnk)"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessaly'
"$wine" reg query "$key" >"$out/uninstall-key.txt" 2>&1 || fail "no uninstall key $key"
tr -d '\r' <"$out/uninstall-key.txt" >"$out/uninstall-key.tmp" && mv "$out/uninstall-key.tmp" "$out/uninstall-key.txt"
for value in DisplayName DisplayVersion Publisher UninstallString QuietUninstallString InstallLocation \
  EstimatedSize DisplayIcon; do
  grep -q "^ *$value " "$out/uninstall-key.txt" || fail "the uninstall key has no $value"
done
grep -q 'QuietUninstallString.*uninstall.exe" /S' "$out/uninstall-key.txt" || fail "QuietUninstallString is not the uninstaller with /S"
step "installed in $install_seconds s: $(wc -l <"$out/installed-files.txt") files"
exe="C:\\Program Files\\Tessaly\\tessaly.exe"
cli="C:\\Program Files\\Tessaly\\tessaly-cli.exe"

# --- the window ------------------------------------------------------------------------------
# It runs in a folder of its own, where it keeps its settings (the VIP list among them).
home="$work/home"
mkdir -p "$home/vip/Backups"
head -c 300000 /dev/urandom >"$home/vip/report.bin"
vip_file=$(winpath "$home/vip/report.bin")
vip_dest=$(winpath "$home/vip/Backups")
json_text() { local s=${1//\\/\\\\}; printf '"%s"' "${s//\"/\\\"}"; }
cat >"$home/vips_config.json" <<JSON
{"settings": {"is_active": true}, "files": {$(json_text "$vip_file"): {"enabled": true, "frequency": "Every 5 sec",
 "backups": true, "destination": $(json_text "$vip_dest")}}}
JSON

shot() { import -window root "$1" 2>/dev/null; }
# Differing pixels of two screenshots, a little colour noise forgiven.
differ() { compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 | sed 's/[^0-9.e+].*//' | awk '{ printf "%d", $1 }'; }
# Waits until the screen changes from FROM and then holds still; the last shot goes to OUT.
settle() {
  local from=$1 to=$2 i prev="$work/prev.png" now="$work/now.png"
  cp "$from" "$prev"
  for i in $(seq 1 75); do
    sleep 0.2
    shot "$now"
    if [ "$(differ "$from" "$now")" -gt "$min_change" ] && [ "$(differ "$prev" "$now")" -eq 0 ]; then
      cp "$now" "$to"
      return 0
    fi
    cp "$now" "$prev"
  done
  cp "$now" "$to"
  return 1
}

blank="$work/blank.png"
shot "$blank"
t0=$SECONDS
(cd "$home" && exec "$wine" "$exe" >"$out/tessaly.log" 2>&1) &
app_pid=$!
wid=""
for _ in $(seq 1 150); do
  wid=$(xdotool search --onlyvisible --name '^Tessaly$' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the installed tessaly.exe ended before its window came up (tessaly.log)"
  sleep 0.2
done
[ -n "$wid" ] || fail "no window titled Tessaly within 30 s of starting the installed tessaly.exe"
geometry=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
area=$((${geometry%x*} * ${geometry#*x}))
# A page is another page when a tenth of the window changed; a focus ring is far less.
min_change=$((area / 10))
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" 2>/dev/null || true
# The window's first paint: the screen changed from the empty one, and holds still.
settle "$blank" "$out/shots/00-start.png" || fail "the window of the installed tessaly.exe was never drawn (shots/00-start.png)"
step "window up in $((SECONDS - t0)) s ($geometry)"

# Tab order on the start page: the six tools, then Settings. Return opens the focused tile; Esc
# is "Return" on every page. Each page must differ from the start page and from every other.
pages=(Sorting Renaming Logs Automatization VIPs Desktop Settings)
reached=()
key() { xdotool key --window "$wid" --clearmodifiers "$1" 2>/dev/null || xdotool key --clearmodifiers "$1"; }
start="$out/shots/00-start.png"
for i in "${!pages[@]}"; do
  name=${pages[$i]}
  page_shot="$out/shots/$(printf '%02d' $((i + 1)))-${name,,}.png"
  # The first tile may hold the focus from the start; then Return opens it without a Tab.
  opened=0
  if [ "$i" -eq 0 ]; then
    key Return
    settle "$start" "$page_shot" && opened=1
  fi
  if [ "$opened" -eq 0 ]; then
    key Tab
    sleep 0.3
    shot "$work/focused.png"
    key Return
    settle "$work/focused.png" "$page_shot" || fail "Return on the start page's tile ${name} opened no page (shots/$(basename "$page_shot"))"
  fi
  for other in "${reached[@]}"; do
    [ "$(differ "$other" "$page_shot")" -gt $((area / 100)) ] ||
      fail "the ${name} page looks like $(basename "$other"): Tab and Return did not reach a new page"
  done
  reached+=("$page_shot")
  key Escape
  back="$out/shots/$(printf '%02d' $((i + 1)))-${name,,}-returned.png"
  settle "$page_shot" "$back" || fail "Esc on the ${name} page did not go back"
  [ "$(differ "$start" "$back")" -lt "$min_change" ] || fail "Esc on the ${name} page did not show the start page"
  start="$back"
  step "page ${name} reached and left"
done

# --- an install over the running program is refused and changes nothing ----------------------
installed_state() { (cd "$dir" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
before_reinstall=$(installed_state)
rc=0
"$wine" "$installer" /S >>"$out/install.log" 2>&1 || rc=$?
[ "$rc" -eq 3 ] || fail "an install while tessaly.exe runs ended with exit code $rc instead of refusing (3)"
[ "$(installed_state)" = "$before_reinstall" ] || fail "the refused install changed the installed files"
kill -0 "$app_pid" 2>/dev/null || fail "the installed tessaly.exe ended during the refused install"
step "an install over the running program is refused (exit code 3) and changes nothing"

# --- the VIP backup, made by the running window program --------------------------------------
digest=$(sha256sum "$home/vip/report.bin" | cut -d' ' -f1)
copy=""
for _ in $(seq 1 150); do
  copy=$(find "$home/vip/Backups" -name 'report_*.bin' -print -quit)
  [ -n "$copy" ] && [ -f "$home/vips_hashes.json" ] && grep -q "$digest" "$home/vips_hashes.json" && break
  sleep 0.2
done
[ -n "$copy" ] || fail "the window program made no VIP backup of report.bin within 30 s"
[ "$(sha256sum "$copy" | cut -d' ' -f1)" = "$digest" ] || fail "the VIP backup's content differs from report.bin"
grep -q "$digest" "$home/vips_hashes.json" || fail "vips_hashes.json does not hold sha256sum's digest $digest"
step "VIP backup $(basename "$copy"), digest equal to sha256sum"

key ctrl+q
for _ in $(seq 1 75); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app_pid" 2>/dev/null && fail "Ctrl+Q did not end the installed tessaly.exe"
app_pid=""
"$wineserver" -w || true # it may have ended already

# --- the command line ------------------------------------------------------------------------
wcli() { (cd "$work" && "$wine" "$cli" "$@" 2>>"$out/cli-stderr.log") | tr -d '\r'; }
# The Linux build keeps its record of runs in a home of its own, not the user's.
linux_run() { HOME="$work/linux-home" XDG_STATE_HOME="$work/linux-home/state" XDG_DATA_HOME="$work/linux-home/data" "$@"; }
tree_state() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum; find . -type d | sort); }
src="$work/sort/inbox"
mkdir -p "$src"
cp "$root"/tests/fixtures/media/{photo_gps.jpg,joint_stereo.mp3,tone.flac,clip.mkv} "$src/"
printf 'n\n' >"$src/notes.txt"
music=$(winpath "$src/Music")
texts=$(winpath "$src/Texts")
cat >"$work/sort/profiles.json" <<JSON
{"drive": {"folder_tree": {"Music": {}, "Texts": {}}, "groups": [
  {"name": "Songs", "destination": $(json_text "$music"), "criteria": [{"field": "Extension", "operator": "equals", "value": ".mp3"}]},
  {"name": "Notes", "destination": $(json_text "$texts"), "criteria": [{"field": "Extension", "operator": "equals", "value": ".txt"}]}]}}
JSON
before=$(tree_state "$work/sort")
wsrc=$(winpath "$src")
wprofiles=$(winpath "$work/sort/profiles.json")
wcli sort "$wsrc" --profile drive --profiles "$wprofiles" --dry-run >"$out/cli-dry-run.txt" || fail "sort --dry-run failed (cli-dry-run.txt)"
[ "$(tree_state "$work/sort")" = "$before" ] || fail "sort --dry-run changed the tree"
grep -q "joint_stereo.mp3" "$out/cli-dry-run.txt" || fail "sort --dry-run does not name joint_stereo.mp3"
wcli sort "$wsrc" --profile drive --profiles "$wprofiles" >"$out/cli-sort.txt" || fail "sort failed (cli-sort.txt)"
grep -q "^Sorted: 2 moved, 0 left in place (name taken), 0 failed$" "$out/cli-sort.txt" || fail "sort did not move the 2 files (cli-sort.txt)"
[ -f "$src/Music/joint_stereo.mp3" ] && [ -f "$src/Texts/notes.txt" ] || fail "sort did not put the files in Music and Texts"
wcli runs >"$out/cli-runs.txt" || fail "runs failed (cli-runs.txt)"
[ -s "$out/cli-runs.txt" ] || fail "runs lists no run after the sort"
wcli undo >"$out/cli-undo.txt" || fail "undo failed (cli-undo.txt)"
rmdir "$src/Music" "$src/Texts" 2>/dev/null || true
[ "$(tree_state "$work/sort")" = "$before" ] || { diff <(echo "$before") <(tree_state "$work/sort") >"$out/undo-diff.txt" || true; fail "after undo the tree is not as before the sort (undo-diff.txt)"; }
step "sort --dry-run, sort, runs, undo: the tree is back byte for byte"

ren="$work/rename"
mkdir -p "$ren"
printf 'aaaa' >"$ren/first.txt"
printf 'bb' >"$ren/second.txt"
tmpl='[{"data_type": "Original Name", "separator": "_"}, {"data_type": "Size"}]'
wcli rename "$(winpath "$ren")" --template "$tmpl" >"$out/cli-rename.txt" || fail "the template rename failed (cli-rename.txt)"
# The Linux build renames the same files; both must end with the same names.
mkdir -p "$work/rename-linux"
printf 'aaaa' >"$work/rename-linux/first.txt"
printf 'bb' >"$work/rename-linux/second.txt"
linux_run "$linux_cli" rename "$work/rename-linux" --template "$tmpl" >/dev/null 2>&1 || fail "the Linux build's template rename failed"
[ "$(ls "$ren")" = "$(ls "$work/rename-linux")" ] || fail "the template rename gave $(ls "$ren" | tr '\n' ' ')where the Linux build gives $(ls "$work/rename-linux" | tr '\n' ' ')"
[ "$(ls "$ren")" != "$(printf 'first.txt\nsecond.txt')" ] || fail "the template rename renamed nothing"
step "template rename: $(ls "$ren" | tr '\n' ' ')as on Linux"

media="$work/media"
mkdir -p "$media"
cp "$root"/tests/fixtures/media/{photo_exif.jpg,photo_gps.jpg,tone.flac,vbr.mp3,tone.m4a,clip.mkv,picture.png} "$media/"
# Where the file is differs by design (Z:\... against /...); every other value must agree.
without_place() { sed -E 's/"(Directory|Path)": "([^"\\]|\\.)*", //g'; }
(cd "$media" && for f in *; do wcli info "$(winpath "$media/$f")"; done) | without_place >"$out/info-windows.txt"
(cd "$media" && for f in *; do linux_run "$linux_cli" info "$media/$f"; done) | without_place >"$out/info-linux.txt"
[ "$(wc -l <"$out/info-linux.txt")" -eq 7 ] || fail "the Linux build's info gave no record for each of the 7 files"
diff "$out/info-linux.txt" "$out/info-windows.txt" >"$out/info-diff.txt" || fail "info differs from the Linux build's (info-diff.txt)"
step "info on 7 media files equal to the Linux build's"

# A windowed program's console lines still reach a redirect: Wine has no change journal, which
# the journal says at each start.
grep -q "На жодному NTFS диску не знайдено USN Journal" "$out/tessaly.log" ||
  fail "the window program's console lines did not reach its redirected output (tessaly.log)"
step "the window program's console lines reached tessaly.log"

# The window program's saves all went through: a settings file it could not write is a fault.
if grep -E "Could not write|cannot write" "$out/tessaly.log" >"$out/write-failures.txt"; then
  fail "the window program could not write its settings: $(head -n1 "$out/write-failures.txt") (tessaly.log)"
fi
step "every save of the window program was written"

# --- uninstall -------------------------------------------------------------------------------
# The record of runs that the command line kept is the user's, in the local application data.
appdata=$(find "$WINEPREFIX/drive_c/users" -mindepth 4 -maxdepth 4 -type d -path '*/AppData/Local/Tessaly' -print -quit)
[ -n "$appdata" ] && [ -n "$(ls -A "$appdata")" ] || fail "the command line kept nothing in %LOCALAPPDATA%\\Tessaly"
ls -A "$appdata" >"$out/appdata-before.txt"
t0=$SECONDS
"$wine" "C:\\Program Files\\Tessaly\\uninstall.exe" /S >"$out/uninstall.log" 2>&1 || fail "the silent uninstall exited with $? (uninstall.log)"
"$wineserver" -w || true # it may have ended already
# The uninstaller runs from a copy of itself in the temporary folder; wait for it to finish.
for _ in $(seq 1 75); do [ -e "$dir" ] || break; sleep 0.2; done
uninstall_seconds=$((SECONDS - t0))
if [ -e "$dir" ]; then
  find "$dir" -printf '%P\n' >"$out/left-behind.txt"
  fail "the uninstall left $(wc -l <"$out/left-behind.txt") entries in C:\\Program Files\\Tessaly (left-behind.txt)"
fi
[ -e "$lnk" ] && fail "the uninstall left the Start-menu entry"
"$wine" reg query "$key" >/dev/null 2>&1 && fail "the uninstall left the key $key"
[ -f "$home/vips_config.json" ] && [ -f "$home/vips_hashes.json" ] || fail "the uninstall removed the user's settings"
[ "$(ls -A "$appdata" 2>/dev/null)" = "$(cat "$out/appdata-before.txt")" ] || fail "the uninstall touched %LOCALAPPDATA%\\Tessaly"
step "uninstalled in $uninstall_seconds s: no program file left, the settings kept"
echo "windows-drive: passed in $((SECONDS - started)) s (install $install_seconds s, uninstall $uninstall_seconds s); screenshots in $out/shots"
