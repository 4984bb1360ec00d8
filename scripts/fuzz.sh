#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (default 60 s).
# A crash fails the run; its input is copied to fuzz/regressions/<target>/, where the normal
# test suite replays it from then on. Usage: bash scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
shift || true
TARGETS=("$@")
# Every target of the one list, unless some are named.
[ ${#TARGETS[@]} -eq 0 ] && mapfile -t TARGETS < <(cmake -P fuzz/targets.cmake)
bash scripts/setup.sh
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || MISSING="${MISSING:-} $p"
done
if [ -n "${MISSING:-}" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $MISSING
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target tessaly-media-probe "${TARGETS[@]/#/fuzz_}"
# One target: its corpus from the seeds and kept regressions; a crash's input is kept. Writes
# its report to $2, and $2.failed when the target found something.
fuzz_one() {
  local t=$1 report=$2 work
  work=$(mktemp -d)
  mkdir -p "$work/corpus" "$work/artifacts"
  [ -d "fuzz/seeds/$t" ] && cp -r "fuzz/seeds/$t/." "$work/corpus/"
  [ -d "fuzz/regressions/$t" ] && cp -r "fuzz/regressions/$t/." "$work/corpus/"
  echo "== fuzz_$t for ${SECONDS_EACH}s" >"$report"
  local status=0
  if ! (cd "$work" && ASAN_OPTIONS=detect_leaks=0 "$ROOT/build/fuzz/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" \
        -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/" -print_final_stats=1 corpus \
        2>"$work/log"); then
    tail -40 "$work/log" >>"$report"
    mkdir -p "fuzz/regressions/$t"
    for a in "$work"/artifacts/*; do [ -f "$a" ] && cp "$a" "fuzz/regressions/$t/" && echo "kept $(basename "$a")" >>"$report"; done
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$work/log" | tail -2 >>"$report"
  fi
  rm -rf "$work"
  [ $status -eq 0 ] || touch "$report.failed"
}

# The targets run side by side, one per processor, so the whole run takes about
# ceil(targets / processors) times the seconds each, not their sum.
ROOT=$PWD
JOBS=$(nproc)
reports=$(mktemp -d)
for t in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
  fuzz_one "$t" "$reports/$t" &
done
wait
failed=0
for t in "${TARGETS[@]}"; do
  cat "$reports/$t"
  [ -e "$reports/$t.failed" ] && failed=1
done
rm -rf "$reports"
exit $failed
