#!/usr/bin/env bash
# Records of media files as phones and cameras write them, and of damaged ones, beside mediainfo
# and find:
#  - 600 media files (the committed samples, phone HEIC/AVIF and alpha TIFFs among them, copied
#    many times): tessaly-cli info against `mediainfo --Output=JSON` run once per file (at most
#    0.25x) and against one `mediainfo --Output=JSON` call over the whole folder (at most 1.5x);
#  - 10,000 plain files: tessaly-cli info against `find -printf` writing each file's path, size and
#    the three dates the record holds (at most 0.5x);
#  - 20 damaged files (TIFF headers whose directories loop, under image, audio and video names):
#    tessaly-cli info over the folder within 20 s in all (mediainfo never ends on them).
# The commands of a comparison take turns and the best of several runs counts.
# Usage: bash bench/sorting/real_media.sh [path/to/tessaly-cli] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/bench/result_line.sh"
. "$repo/bench/media_copies.sh"
. "$repo/bench/best_of.sh"
cli=${1:-$repo/build/release/tessaly-cli}
runs=${2:-5}
[ -x "$cli" ] || { echo "build tessaly-cli first (cmake --build --preset release)" >&2; exit 1; }
command -v mediainfo >/dev/null || { skip "sorting: real media files" "mediainfo is not installed"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
samples=()
for f in "$repo"/tests/fixtures/media/*; do [ -f "$f" ] && [ "${f##*.}" != txt ] && samples+=("$f"); done
media="$work/media"
media_copies "$media" 600 "${samples[@]}"
plain="$work/plain"
for d in $(seq 1 100); do
  mkdir -p "$plain/d$d"
  for f in $(seq 1 100); do printf '%s\n' "$f" > "$plain/d$d/file$f.txt"; done
done
damaged="$work/damaged"
mkdir -p "$damaged"
k=0
for ext in tif jpg png heic avif mp3 flac mp4 mkv mov; do
  for loop in 22 34; do
    cp "$repo/tests/fixtures/media/damaged/loop_ifd_$loop.tif" "$damaged/loop$k.$ext"
    k=$((k + 1))
  done
done

cli_media() { "$cli" info "$media"; }
mediainfo_each() { find "$media" -type f -exec mediainfo --Output=JSON {} \; ; }
mediainfo_once() { mediainfo --Output=JSON "$media"; }
cli_plain() { "$cli" info "$plain"; }
find_plain() { find "$plain" -type f -printf '%p %s %Bd-%Bm-%BY %Td-%Tm-%TY %Ad-%Am-%AY\n'; }

echo "media folder: $(find "$media" -type f | wc -l) files; plain folder: $(find "$plain" -type f | wc -l) files; damaged folder: $k files"
read -r t_cli_media t_each t_once < <(best_ms "$runs" cli_media mediainfo_each mediainfo_once)
read -r t_cli_plain t_find < <(best_ms $((runs * 3)) cli_plain find_plain)
t0=$(date +%s%N)
"$cli" info "$damaged" > "$work/damaged.out" 2> "$work/damaged.err" || true
t_damaged=$(awk -v ns="$(( $(date +%s%N) - t0 ))" 'BEGIN { printf "%.2f", ns / 1e9 }')
notes=$(grep -c "media facts not read: the file looks damaged" "$work/damaged.err" || true)

printf '%-52s %10s ms\n' "tessaly-cli info (600 media files)" "$t_cli_media" \
  "mediainfo --Output=JSON, once per file" "$t_each" "mediainfo --Output=JSON, one call" "$t_once" \
  "tessaly-cli info (10,000 plain files)" "$t_cli_plain" "find -printf (path, size, three dates)" "$t_find"
printf '%-52s %10s s (%s notes)\n' "tessaly-cli info ($k damaged files)" "$t_damaged" "$notes"
result "sorting: 600 media files (peer: mediainfo --Output=JSON per file)" "$t_cli_media" "$t_each" ms "ratio<=0.25"
result "sorting: 600 media files (peer: one mediainfo --Output=JSON call)" "$t_cli_media" "$t_once" ms "ratio<=1.5"
result "sorting: 10,000 plain files (peer: find -printf with dates)" "$t_cli_plain" "$t_find" ms "ratio<=0.5"
result "sorting: $k damaged files, all told" "$t_damaged" - s "ours<=20"
