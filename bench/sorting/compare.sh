#!/usr/bin/env bash
# Side by side: the file property records of tessaly-cli against the tools a user would reach for.
#  - 1,000 mixed media files (the committed samples copied many times): tessaly-cli info against
#    `mediainfo --Output=JSON` and `exiftool -j -r` over the same folder; tessaly must be faster than both.
#  - 10,000 plain files: tessaly-cli info against `find -printf '%s %T@\n'`; at most 2x.
# Each command runs with a warm cache, the commands of a comparison take turns, and the best of
# several runs counts. Installs mediainfo and exiftool when they are missing (benchmark only; the
# tests need neither). Work folders go under $TMPDIR (or /tmp) and are removed.
# Usage: bash bench/sorting/compare.sh [path/to/tessaly-cli] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/bench/result_line.sh"
. "$repo/bench/media_copies.sh"
. "$repo/bench/best_of.sh"
cli=${1:-$repo/build/release/tessaly-cli}
runs=${2:-7}
[ -x "$cli" ] || { echo "build tessaly-cli first (cmake --build --preset release)" >&2; exit 1; }

need=()
command -v mediainfo >/dev/null || need+=(mediainfo)
command -v exiftool >/dev/null || need+=(libimage-exiftool-perl)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
samples=()
for f in "$repo"/tests/fixtures/media/*; do [ -f "$f" ] && samples+=("$f"); done # not damaged/
media="$work/media"
media_copies "$media" 1000 "${samples[@]}"
plain="$work/plain"
for d in $(seq 1 100); do
  mkdir -p "$plain/d$d"
  for f in $(seq 1 100); do printf '%s\n' "$f" > "$plain/d$d/file$f.txt"; done
done

cli_media() { "$cli" info "$media"; }
mediainfo_media() { mediainfo --Output=JSON "$media"; }
exiftool_media() { exiftool -j -r "$media"; }
cli_plain() { "$cli" info "$plain"; }
find_plain() { find "$plain" -printf '%s %T@\n'; }

echo "media folder: $(find "$media" -type f | wc -l) files; plain folder: $(find "$plain" -type f | wc -l) files; best of $runs runs ($((runs * 3)) for the short plain-file pair)"
read -r t_cli_media t_mediainfo t_exiftool < <(best_ms "$runs" cli_media mediainfo_media exiftool_media)
# The plain-file pair is short: three times as many turns.
read -r t_cli_plain t_find < <(best_ms $((runs * 3)) cli_plain find_plain)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-44s %10s ms\n' "tessaly-cli info (1,000 media files)" "$t_cli_media" \
  "mediainfo --Output=JSON" "$t_mediainfo" "exiftool -j -r" "$t_exiftool" \
  "tessaly-cli info (10,000 plain files)" "$t_cli_plain" "find -printf '%s %T@\\n'" "$t_find"
echo
r1=$(ratio "$t_cli_media" "$t_mediainfo"); r2=$(ratio "$t_cli_media" "$t_exiftool"); r3=$(ratio "$t_cli_plain" "$t_find")
echo "tessaly / mediainfo: $r1 (target below 1)"
echo "tessaly / exiftool:  $r2 (target below 1)"
echo "tessaly / find:      $r3 (target at most 2)"
result "sorting: 1,000 media files (peer: mediainfo --Output=JSON)" "$t_cli_media" "$t_mediainfo" ms "ratio<1"
result "sorting: 1,000 media files (peer: exiftool -j -r)" "$t_cli_media" "$t_exiftool" ms "ratio<1"
result "sorting: 10,000 plain files (peer: find -printf)" "$t_cli_plain" "$t_find" ms "ratio<=2"
awk -v a="$r1" -v b="$r2" -v c="$r3" 'BEGIN { exit !(a < 1 && b < 1 && c <= 2) }' && echo "all targets met" || { echo "a target was missed"; exit 1; }
