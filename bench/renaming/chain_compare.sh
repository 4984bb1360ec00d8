#!/usr/bin/env bash
# The renaming chain beside exiftool, best of several turns each on a fresh copy:
#   2,000 JPEGs to "{date taken} {counter}" in date-taken order, with a regular-expression replace
#   and a case change   vs  exiftool '-FileName<DateTimeOriginal' -d '%Y-%m-%d %%03c.%%le'
# Target: at most 0.1x exiftool's time. Then the preview of 10,000 names recomputed after a
# keystroke, with the files' facts kept from the first preview (target: 100 ms).
# exiftool is installed here when missing, for this benchmark only.
# Usage: bash bench/renaming/chain_compare.sh [build-dir]   RUNS=N turns (default 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/result_line.sh
BUILD=${1:-build/release}
RUNS=${RUNS:-5}

if ! command -v exiftool >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libimage-exiftool-perl \
    >/dev/null || { skip "renaming chain: 2,000 JPEGs (peer: exiftool)" "exiftool could not be installed"; }
fi
cmake --build "$BUILD" --target renaming_bench_tool bench_renaming_preview >/dev/null
TOOL=$(realpath "$BUILD/bench/renaming/renaming_bench_tool")
PREVIEW=$(realpath "$BUILD/bench/renaming/bench_renaming_preview")

WORK=$(mktemp -d -t tessaly-chain-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# 2,000 photo-sized JPEGs, each taken at its own minute of a few days, in an order their names do not follow.
python3 - "$WORK/photos" tests/fixtures/renaming/taken_0700.jpg <<'PY'
import datetime, os, random, subprocess, sys
out, sample = sys.argv[1], sys.argv[2]
os.makedirs(out)
base = os.path.join(out, "base.jpg")
subprocess.run(["convert", "-size", "1024x768", "plasma:", "-strip", "-quality", "85", base], check=True)
jpeg = open(base, "rb").read()
os.remove(base)
exif = open(sample, "rb").read()
assert exif[2:4] == b"\xff\xe1"
app1 = exif[2:4 + int.from_bytes(exif[4:6], "big")]
stamp = b"2024:07:14 07:00:00"
assert stamp in app1
minutes = list(range(2000))
random.Random(7).shuffle(minutes)
start = datetime.datetime(2024, 7, 14, 6, 0)
for i, m in enumerate(minutes):
    d = (start + datetime.timedelta(minutes=3 * m)).strftime("%Y:%m:%d %H:%M:%S").encode()
    with open(os.path.join(out, "IMG_%04d.JPG" % i), "wb") as f:
        f.write(jpeg[:2] + app1.replace(stamp, d) + jpeg[2:])
PY

ours() { "$TOOL" . --template '{date taken} {counter}' --counter 1,1,3 --order media-date \
  --replace '^(\d{4})-(\d{2})-(\d{2})=$3.$2.$1' --ext-case lower; }
peer() { exiftool '-FileName<DateTimeOriginal' -d '%Y-%m-%d %%03c.%%le' .; }

best_of() {
  local source=$1 i k f start end
  shift
  local -a best=()
  for ((i = 0; i < RUNS; i++)); do
    k=0
    for f in "$@"; do
      rm -rf "$WORK/run"; cp -a "$source" "$WORK/run"; sync
      start=$(date +%s.%N)
      (cd "$WORK/run" && "$f" >/dev/null 2>&1)
      end=$(date +%s.%N)
      best[k]=$(awk -v s="$start" -v e="$end" -v b="${best[k]:-}" 'BEGIN { t = e - s; print (b == "" || t < b + 0) ? t : b }')
      k=$((k + 1))
    done
  done
  echo "${best[*]}"
}

export XDG_STATE_HOME="$WORK/state"
read -r t_ours t_peer < <(best_of "$WORK/photos" ours peer)

# Both must really have renamed: the first shot taken is 06:00 on 14 July.
rm -rf "$WORK/run"; cp -a "$WORK/photos" "$WORK/run"
(cd "$WORK/run" && ours >/dev/null 2>&1)
[ -e "$WORK/run/14.07.2024 001.jpg" ] && [ -e "$WORK/run/18.07.2024 2000.jpg" ] \
  || { echo "the engine did not rename the photos" >&2; ls "$WORK/run" | head >&2; exit 1; }
rm -rf "$WORK/run"; cp -a "$WORK/photos" "$WORK/run"
(cd "$WORK/run" && peer >/dev/null 2>&1)
[ -e "$WORK/run/2024-07-14 000.jpg" ] || [ -e "$WORK/run/2024-07-14 .jpg" ] \
  || { echo "exiftool did not rename the photos" >&2; ls "$WORK/run" | head >&2; exit 1; }

result "renaming chain: 2,000 JPEGs by date taken and counter, regex and case (peer: exiftool)" \
  "$t_ours" "$t_peer" s "ratio<=0.1"
"$PREVIEW" "$WORK/preview" tests/fixtures/renaming/taken_0700.jpg
