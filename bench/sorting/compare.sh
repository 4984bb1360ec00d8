#!/usr/bin/env bash
# Side by side: the file property records of tessaly-cli against the tools a user would reach for.
#  - 1,000 mixed media files (the committed samples copied many times): tessaly-cli info against
#    `mediainfo --Output=JSON` and `exiftool -j -r` over the same folder; tessaly must be faster than both.
#  - 10,000 plain files: tessaly-cli info against `find -printf '%s %T@\n'`; at most 2x.
# Each command runs with a warm cache and the best of several runs counts. Installs mediainfo and
# exiftool when they are missing (benchmark only; the tests need neither).
# Usage: bash bench/sorting/compare.sh [path/to/tessaly-cli] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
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
n=0; d=0
while [ $n -lt 1000 ]; do
  mkdir -p "$media/set$d"
  for f in "${samples[@]}"; do
    [ $n -ge 1000 ] && break
    cp "$f" "$media/set$d/"
    n=$((n + 1))
  done
  d=$((d + 1))
done
plain="$work/plain"
for d in $(seq 1 100); do
  mkdir -p "$plain/d$d"
  for f in $(seq 1 100); do printf '%s\n' "$f" > "$plain/d$d/file$f.txt"; done
done

# Best wall time of `runs` runs, in milliseconds, after one warm-up run.
best_ms() {
  "$@" >/dev/null 2>&1 || true
  local best=""
  for _ in $(seq 1 "$runs"); do
    local t0 t1 ms
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }'
}

# The plain-file pair is short and the machine may be shared: their runs alternate, so a burst of
# load elsewhere hits both, and each keeps its best of three times as many runs.
best_pair_ms() {
  local a_best="" b_best="" t0 t1 ms
  for _ in $(seq 1 $((runs * 3))); do
    t0=$(date +%s%N); "$cli" info "$plain" >/dev/null 2>&1 || true; t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000 )); if [ -z "$a_best" ] || [ "$ms" -lt "$a_best" ]; then a_best=$ms; fi
    t0=$(date +%s%N); find "$plain" -printf '%s %T@\n' >/dev/null 2>&1 || true; t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000 )); if [ -z "$b_best" ] || [ "$ms" -lt "$b_best" ]; then b_best=$ms; fi
  done
  awk -v a="$a_best" -v b="$b_best" 'BEGIN { printf "%.1f %.1f\n", a / 1000, b / 1000 }'
}

echo "media folder: $(find "$media" -type f | wc -l) files; plain folder: $(find "$plain" -type f | wc -l) files; best of $runs runs"
t_cli_media=$(best_ms "$cli" info "$media")
t_mediainfo=$(best_ms mediainfo --Output=JSON "$media")
t_exiftool=$(best_ms exiftool -j -r "$media")
"$cli" info "$plain" >/dev/null; find "$plain" -printf '%s %T@\n' >/dev/null
read -r t_cli_plain t_find < <(best_pair_ms)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-44s %10s ms\n' "tessaly-cli info (1,000 media files)" "$t_cli_media" \
  "mediainfo --Output=JSON" "$t_mediainfo" "exiftool -j -r" "$t_exiftool" \
  "tessaly-cli info (10,000 plain files)" "$t_cli_plain" "find -printf '%s %T@\\n'" "$t_find"
echo
r1=$(ratio "$t_cli_media" "$t_mediainfo"); r2=$(ratio "$t_cli_media" "$t_exiftool"); r3=$(ratio "$t_cli_plain" "$t_find")
echo "tessaly / mediainfo: $r1 (target below 1)"
echo "tessaly / exiftool:  $r2 (target below 1)"
echo "tessaly / find:      $r3 (target at most 2)"
awk -v a="$r1" -v b="$r2" -v c="$r3" 'BEGIN { exit !(a < 1 && b < 1 && c <= 2) }' && echo "all targets met" || { echo "a target was missed"; exit 1; }
