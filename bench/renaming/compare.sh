#!/usr/bin/env bash
# Times the renaming engine against its peers on the same files, best of several runs each:
#   1,000 JPEGs by "Original Name" and EXIF date   vs  exiftool '-FileName<ModifyDate' -d '%Y-%m-%d%%-c.%%e'
#     (exiftool calls the IFD0 DateTime tag ModifyDate; '-FileName<DateTime' finds no such tag and renames nothing)
#   10,000 plain files by "Original Name" and "Size" vs  the Perl rename with a like substitution
#   2,000 files that all get one name (counters)    vs  the same files each getting a name of its own
# Targets: at most 1/5 of exiftool's time, at most 2x the Perl rename's, at most 1.5x for the one
# name (the free-name search stays linear). Installs the peers if missing.
# The engine and its peer take turns, each on a fresh copy; the work folder goes under $TMPDIR (or /tmp).
# Usage: bash bench/renaming/compare.sh [build-dir]   (default build/release, configured with benchmarks on)
#        RUNS=N sets the number of turns (default 5).
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/result_line.sh
BUILD=${1:-build/release}
RUNS=${RUNS:-5}

need=()
command -v exiftool >/dev/null || need+=(libimage-exiftool-perl)
command -v file-rename >/dev/null || need+=(rename)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
fi
cmake --build "$BUILD" --target renaming_bench_tool >/dev/null
TOOL=$(realpath "$BUILD/bench/renaming/renaming_bench_tool")

WORK=$(mktemp -d -t tessaly-rename-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# 1,000 photo-sized JPEGs, each with its own IFD0 DateTime (one day apart) so no name collides.
python3 - "$WORK/photos" tests/fixtures/renaming/dated.jpg <<'PY'
import datetime, os, subprocess, sys
out, sample = sys.argv[1], sys.argv[2]
os.makedirs(out)
base = os.path.join(out, "base.jpg")
subprocess.run(["convert", "-size", "1024x768", "plasma:", "-strip", "-quality", "85", base], check=True)
jpeg = open(base, "rb").read()
os.remove(base)
exif = open(sample, "rb").read()
assert exif[2:4] == b"\xff\xe1"
app1 = exif[2:4 + int.from_bytes(exif[4:6], "big")]
stamp = b"2021:07:04 10:20:30"
assert stamp in app1
day = datetime.date(2019, 1, 1)
for i in range(1000):
    d = (day + datetime.timedelta(days=i)).strftime("%Y:%m:%d 10:20:30").encode()
    with open(os.path.join(out, "IMG_%04d.jpg" % i), "wb") as f:
        f.write(jpeg[:2] + app1.replace(stamp, d) + jpeg[2:])
PY

# 10,000 plain files of 1 to 9 KiB.
python3 - "$WORK/plain" <<'PY'
import os, sys
out = sys.argv[1]
os.makedirs(out)
for i in range(10000):
    with open(os.path.join(out, "file_%05d.txt" % i), "wb") as f:
        f.write(b"x" * (1024 * (1 + i % 9) + i % 100))
PY

# 2,000 files for the free-name search: a template that gives them all one name, as same-day
# photos get from "%Y%m%d", beside one that gives each a name of its own.
python3 - "$WORK/same" <<'PY'
import os, sys
out = sys.argv[1]
os.makedirs(out)
for i in range(2000):
    with open(os.path.join(out, "IMG_%04d.txt" % i), "wb") as f:
        f.write(b"x")
PY

T_ONE='[{"data_type": "Text", "display_text": "20240101"}]'
T_OWN='[{"data_type": "Original Name", "separator": "_"}, {"data_type": "Text", "display_text": "20240101"}]'
T_DATE='[{"data_type": "Original Name", "separator": "_"}, {"data_type": "Date", "format": "%Y-%m-%d"}]'
T_SIZE='[{"data_type": "Original Name", "separator": "_"}, {"data_type": "Size"}]'
PERL_SIZE='s/^(.*?)(\.[^.]*)?$/sprintf("%s_%dKB%s", $1, int((-s $_) \/ 1024 + 0.5), $2 \/\/ "")/e'

ours_photos() { "$TOOL" . --template "$T_DATE"; }
exiftool_photos() { exiftool '-FileName<ModifyDate' -d '%Y-%m-%d%%-c.%%e' .; }
ours_plain() { "$TOOL" . --template "$T_SIZE"; }
ours_one_name() { "$TOOL" . --template "$T_ONE"; }
ours_own_names() { "$TOOL" . --template "$T_OWN"; }
perl_plain() { file-rename "$PERL_SIZE" *; }

# best_of SOURCE-DIR COMMAND...: the commands (functions) take turns $RUNS times, each inside a
# fresh copy of SOURCE-DIR; prints the best time of each in seconds, in order.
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

read -r ours_photos exiftool_photos < <(best_of "$WORK/photos" ours_photos exiftool_photos)
read -r ours_plain perl_plain < <(best_of "$WORK/plain" ours_plain perl_plain)
read -r one_name own_names < <(best_of "$WORK/same" ours_one_name ours_own_names)

# The peers must really have renamed: check one run of each.
rm -rf "$WORK/run"; cp -a "$WORK/photos" "$WORK/run"
(cd "$WORK/run" && ours_photos >/dev/null)
[ -e "$WORK/run/IMG_0000_2019-01-01.jpg" ] || { echo "the engine did not rename the photos" >&2; exit 1; }
rm -rf "$WORK/run"; cp -a "$WORK/photos" "$WORK/run"
(cd "$WORK/run" && exiftool_photos >/dev/null)
[ -e "$WORK/run/2019-01-01.jpg" ] || { echo "exiftool did not rename the photos" >&2; exit 1; }
rm -rf "$WORK/run"; cp -a "$WORK/plain" "$WORK/run"
(cd "$WORK/run" && ours_plain >/dev/null)
[ ! -e "$WORK/run/file_00000.txt" ] || { echo "the engine did not rename the plain files" >&2; exit 1; }
rm -rf "$WORK/run"; cp -a "$WORK/same" "$WORK/run"
(cd "$WORK/run" && ours_one_name >/dev/null)
[ -e "$WORK/run/20240101_1999.txt" ] || { echo "the engine did not give the files one name" >&2; exit 1; }
rm -rf "$WORK/run"; cp -a "$WORK/plain" "$WORK/run"
(cd "$WORK/run" && perl_plain)
[ -e "$WORK/run/file_00000_1KB.txt" ] || { echo "rename did not rename the files" >&2; exit 1; }

result "renaming: 1,000 JPEGs by name and EXIF date (peer: exiftool)" "$ours_photos" "$exiftool_photos" s "ratio<=0.2"
result "renaming: 10,000 files by name and size (peer: Perl rename)" "$ours_plain" "$perl_plain" s "ratio<=2"
result "renaming: 2,000 files to one name (beside: each its own name)" "$one_name" "$own_names" s "ratio<=1.5"
python3 - "$ours_photos" "$exiftool_photos" "$ours_plain" "$perl_plain" "$one_name" "$own_names" <<'PY'
import sys
op, ep, ou, pu, on, ow = map(float, sys.argv[1:])
r1, r2, r3 = op / ep, ou / pu, on / ow
print(f"1,000 JPEGs by name and EXIF date: engine {op:.3f} s, exiftool {ep:.3f} s, ratio {r1:.3f} (target <= 0.2) {'OK' if r1 <= 0.2 else 'MISSED'}")
print(f"10,000 files by name and size:     engine {ou:.3f} s, Perl rename {pu:.3f} s, ratio {r2:.3f} (target <= 2) {'OK' if r2 <= 2 else 'MISSED'}")
print(f"2,000 files to one name:           engine {on:.3f} s, own names {ow:.3f} s, ratio {r3:.3f} (target <= 1.5) {'OK' if r3 <= 1.5 else 'MISSED'}")
sys.exit(0 if r1 <= 0.2 and r2 <= 2 and r3 <= 1.5 else 1)
PY
