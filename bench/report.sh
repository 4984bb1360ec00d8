#!/usr/bin/env bash
# Tessaly's benchmark report: builds what the benchmarks need, installs the peer tools that are
# missing, runs every benchmark beside its peer in this one run, and prints one table of
# ours / peer ratios with the targets beside them.
#
# Usage: bash bench/report.sh [options]
#   --quick            fewer rounds, and a 256 MiB file instead of 1 GiB for the hashing, for
#                      a fast look; every other size stays the one its target is stated for
#   --only GROUPS      run only these groups (comma separated)
#   --skip GROUPS      run all groups but these
#                      groups: startup, automation, journal, history, sorting, renaming, vips, windows
#   --work DIR         put the work folders under DIR instead of the system's temporary folder
#   --tsv FILE         also write the gathered results, one tab-separated line each, to FILE
#   --no-install       do not install missing peer tools (their benchmarks are skipped)
#   --quiet            show only the table, not the benchmarks' own output
# JOBS=N sets the build's parallel jobs (default 6). TESSALY_WINDOWS_PROGRAM=DIR names the Windows
# program folder (tessaly-cli.exe with its DLLs) that the windows group runs under Wine; without it
# that group is skipped.
# Exits with 0 when every benchmark that ran met its targets, 1 when a target was missed or a
# benchmark failed; a benchmark that cannot run here (the journal burst without root, a peer tool
# that cannot be installed) is shown as skipped and does not count against the report.
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$PWD
BUILD=$REPO/build/release
ALL_GROUPS=(startup automation journal history sorting renaming vips windows)

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; }

QUICK=0 INSTALL=1 QUIET=0 WORK_PARENT="" TSV="" ONLY="" SKIP_GROUPS=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) QUICK=1 ;;
    --only) ONLY=${2:?--only needs a list of groups}; shift ;;
    --only=*) ONLY=${1#*=} ;;
    --skip) SKIP_GROUPS=${2:?--skip needs a list of groups}; shift ;;
    --skip=*) SKIP_GROUPS=${1#*=} ;;
    --work) WORK_PARENT=${2:?--work needs a folder}; shift ;;
    --work=*) WORK_PARENT=${1#*=} ;;
    --tsv) TSV=${2:?--tsv needs a file}; shift ;;
    --tsv=*) TSV=${1#*=} ;;
    --no-install) INSTALL=0 ;;
    --quiet) QUIET=1 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "report.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

known_group() { local g; for g in "${ALL_GROUPS[@]}"; do [ "$g" = "$1" ] && return 0; done; return 1; }
for g in ${ONLY//,/ } ${SKIP_GROUPS//,/ }; do
  known_group "$g" || { echo "report.sh: unknown group '$g' (groups: ${ALL_GROUPS[*]})" >&2; exit 2; }
done
selected() {
  local g
  if [ -n "$ONLY" ]; then
    for g in ${ONLY//,/ }; do [ "$g" = "$1" ] && return 0; done
    return 1
  fi
  for g in ${SKIP_GROUPS//,/ }; do [ "$g" = "$1" ] && return 1; done
  return 0
}

# The work folder: under the given folder or the system's temporary folder, never in the repository.
if [ -n "$WORK_PARENT" ]; then
  mkdir -p "$WORK_PARENT"
  WORK=$(mktemp -d "$(realpath "$WORK_PARENT")/tessaly-bench-report.XXXXXX")
else
  WORK=$(mktemp -d -t tessaly-bench-report.XXXXXX)
fi
case "$(realpath "$WORK")/" in
  "$REPO"/*) rm -rf "$WORK"; echo "report.sh: the work folder must lie outside the repository" >&2; exit 2 ;;
esac
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$WORK/tmp" "$WORK/logs"
RESULTS=$WORK/results.tsv
: > "$RESULTS"
say() { [ "$QUIET" = 1 ] || echo "$@"; }

# The peer tools of each group's comparisons, as "command:Debian package" pairs.
needs_of() {
  case $1 in
    startup) echo "Xvfb:xvfb xwininfo:x11-utils" ;;
    automation) echo "find:findutils" ;;
    journal) [ "$(id -u)" -eq 0 ] && echo "inotifywait:inotify-tools" ;;
    sorting) echo "mediainfo:mediainfo exiftool:libimage-exiftool-perl find:findutils" ;;
    renaming) echo "exiftool:libimage-exiftool-perl file-rename:rename convert:imagemagick python3:python3" ;;
    vips) echo "openssl:openssl sha256sum:coreutils" ;;
    windows) ;; # the benchmark finds Wine itself and skips without it
  esac
  return 0
}
missing_of() { # "command:package"... -> the packages whose command is missing
  local pair
  for pair in "$@"; do command -v "${pair%%:*}" >/dev/null || echo "${pair#*:}"; done
}

install_missing() {
  local pairs=() g
  for g in "${ALL_GROUPS[@]}"; do selected "$g" && read -ra more <<< "$(needs_of "$g")" && pairs+=("${more[@]}"); done
  local missing
  missing=$(missing_of "${pairs[@]}" | sort -u | tr '\n' ' ')
  [ -n "${missing// /}" ] || return 0
  if [ "$INSTALL" = 0 ]; then
    echo "Not installing the missing peer tools: $missing(their benchmarks are skipped)"
    return 0
  fi
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Cannot install $missing(not root and no sudo); their benchmarks are skipped"; return 0; }
    sudo=(sudo)
  fi
  echo "Installing the peer tools: $missing"
  local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
  # shellcheck disable=SC2086 # one package name per word
  if ! "${apt[@]}" install -y --no-install-recommends $missing > "$WORK/logs/apt.log" 2>&1; then
    "${apt[@]}" update >> "$WORK/logs/apt.log" 2>&1 || true
    # shellcheck disable=SC2086
    "${apt[@]}" install -y --no-install-recommends $missing >> "$WORK/logs/apt.log" 2>&1 \
      || { tail -5 "$WORK/logs/apt.log"; echo "Some peer tools could not be installed; their benchmarks are skipped"; }
  fi
}

build() {
  local targets=()
  selected startup && targets+=(tessaly bare_qt_window)
  selected automation && targets+=(bench_automation bench_condition_tree)
  selected journal && targets+=(bench_journal_core bench_journal_burst)
  selected history && targets+=(bench_history_burst bench_history_search)
  selected sorting && targets+=(tessaly-cli tessaly-media-probe bench_sorting_records bench_runs)
  selected renaming && targets+=(tessaly-cli renaming_bench_tool bench_renaming_preview)
  selected vips && targets+=(vips_hash vips_backup bench_vips_loop vips_versions)
  selected windows && targets+=(tessaly-cli)
  [ ${#targets[@]} -gt 0 ] || return 0
  echo "Building: $(printf '%s\n' "${targets[@]}" | sort -u | tr '\n' ' ')"
  if ! { cmake --preset release && cmake --build --preset release -j "${JOBS:-6}" --target "${targets[@]}"; } \
    > "$WORK/logs/build.log" 2>&1; then
    tail -30 "$WORK/logs/build.log"
    echo "report.sh: the build failed" >&2
    exit 1
  fi
}

# run_bench GROUP LABEL NEEDS COMMAND...: runs one benchmark, shows its own output (indented) and
# keeps its RESULT, SKIP and FAIL lines. NEEDS lists its peer tools as "command:package" pairs; when
# one is missing the benchmark is a skipped row. One that ends in error without any line of its own
# is a failure row with its last output line as the reason.
run_bench() {
  local group=$1 label=$2 missing
  read -ra pairs <<< "$3"
  shift 3
  missing=$(missing_of "${pairs[@]}" | sort -u | tr '\n' ' ')
  if [ -n "${missing// /}" ]; then
    printf '%s\tSKIP\t%s\tpeer tools missing (Debian packages: %s)\n' "$group" "$label" "${missing% }" >> "$RESULTS"
    return 0
  fi
  say
  say "== $label =="
  local log
  log="$WORK/logs/$(tr -c 'a-zA-Z0-9\n' _ <<< "$label").log"
  local started=$SECONDS rc
  set +e
  (export TMPDIR="$WORK/tmp"; "$@") 2>&1 | tee "$log" | {
    if [ "$QUIET" = 1 ]; then cat > /dev/null; else grep --line-buffered -v -E $'^(RESULT|SKIP|FAIL)\t' | sed -u 's/^/    /'; fi
  }
  rc=${PIPESTATUS[0]}
  set -e
  say "   ($((SECONDS - started)) s, exit code $rc)"
  local lines
  lines=$(grep -E $'^(RESULT|SKIP|FAIL)\t' "$log" || true)
  if [ -n "$lines" ]; then
    sed "s/^/$group\t/" <<< "$lines" >> "$RESULTS"
  elif [ "$rc" -gt 128 ]; then
    printf '%s\tFAIL\t%s\tended by the signal %s\n' "$group" "$label" "$(kill -l $((rc - 128)) 2>/dev/null || echo $((rc - 128)))" >> "$RESULTS"
  elif [ "$rc" -ne 0 ]; then
    local reason
    reason=$(grep -v '^[[:space:]]*$' "$log" | tail -1 | cut -c1-100)
    printf '%s\tFAIL\t%s\texit code %s: %s\n' "$group" "$label" "$rc" "${reason:-no output}" >> "$RESULTS"
  else
    printf '%s\tFAIL\t%s\tgave no result\n' "$group" "$label" >> "$RESULTS"
  fi
  rm -rf "${WORK:?}/tmp" && mkdir -p "$WORK/tmp"
}

# Rounds of the full report, and of --quick.
if [ "$QUICK" = 1 ]; then
  STARTUP_RUNS=1 AUTOMATION_ROUNDS=3 SORTING_RUNS=2 RENAMING_RUNS=2 VIPS_ROUNDS=3 VIPS_SIZE_MIB=256
  GBENCH_ARGS=(--benchmark_min_time=0.1)
else
  STARTUP_RUNS=5 AUTOMATION_ROUNDS=7 SORTING_RUNS=7 RENAMING_RUNS=5 VIPS_ROUNDS=5 VIPS_SIZE_MIB=1024
  # Medians of five repetitions steady the in-process figures on a shared machine.
  GBENCH_ARGS=(--benchmark_repetitions=5 --benchmark_display_aggregates_only=true)
fi

started_at=$(date '+%Y-%m-%d %H:%M:%S')
install_missing
build

if selected startup; then
  run_bench startup "start-up beside a bare Qt window" "$(needs_of startup)" env IDLE=10 bash bench/startup/measure.sh "$STARTUP_RUNS"
fi
if selected automation; then
  run_bench automation "automation pass beside find" "$(needs_of automation)" \
    "$BUILD/bench/automation/bench_automation" "$WORK/tmp/automation" --rounds "$AUTOMATION_ROUNDS"
  run_bench automation "condition tree beside one criterion and find" "$(needs_of automation)" \
    "$BUILD/bench/rules/bench_condition_tree" "$WORK/tmp/condition-tree"
fi
if selected journal; then
  run_bench journal "journal engine on recorded buffers" "" \
    "$BUILD/bench/journal/bench_journal_core" "${GBENCH_ARGS[@]}"
  run_bench journal "journal burst beside inotifywait" "$(needs_of journal)" bash bench/journal/run_burst.sh
fi
if selected history; then
  run_bench history "history beside the journal during a burst" "" "$BUILD/bench/history/bench_history_burst"
  run_bench history "history searches over a million rows" "" "$BUILD/bench/history/bench_history_search"
fi
if selected sorting; then
  run_bench sorting "sorting records beside mediainfo, exiftool and find" "$(needs_of sorting)" \
    bash bench/sorting/compare.sh "$BUILD/tessaly-cli" "$SORTING_RUNS"
  run_bench sorting "records of phone photos, camera files and damaged files beside mediainfo and find" \
    "mediainfo:mediainfo find:findutils" bash bench/sorting/real_media.sh "$BUILD/tessaly-cli" "$SORTING_RUNS"
  run_bench sorting "sorting records in process" "" "$BUILD/bench/sorting/bench_sorting_records" "${GBENCH_ARGS[@]}"
  run_bench sorting "sorting run with its record, and its undo" "" \
    "$BUILD/bench/runs/bench_runs" "$WORK/tmp/runs" --rounds "$SORTING_RUNS"
fi
if selected renaming; then
  run_bench renaming "renaming beside exiftool and the Perl rename" "$(needs_of renaming)" \
    env RUNS="$RENAMING_RUNS" bash bench/renaming/compare.sh "$BUILD"
  run_bench renaming "the renaming chain beside exiftool, and the preview after a keystroke" "$(needs_of renaming)" \
    env RUNS="$RENAMING_RUNS" bash bench/renaming/chain_compare.sh "$BUILD"
fi
if selected vips; then
  run_bench vips "VIP hashing beside openssl" "$(needs_of vips)" \
    env ROUNDS="$VIPS_ROUNDS" SIZE_MIB="$VIPS_SIZE_MIB" bash bench/vips/hash_vs_openssl.sh "$BUILD" "$WORK/tmp"
  run_bench vips "VIP backups beside cp and sha256sum" "openssl:openssl sha256sum:coreutils" \
    env ROUNDS="$VIPS_ROUNDS" SIZE_MIB="$VIPS_SIZE_MIB" bash bench/vips/backup_vs_cp.sh "$BUILD" "$WORK/tmp"
  run_bench vips "VIP loop pass" "" "$BUILD/bench/vips/bench_vips_loop" "${GBENCH_ARGS[@]}"
  run_bench vips "VIP versions: list, plan, space, verify" "sha256sum:coreutils" "$BUILD/bench/vips/vips_versions"
fi

if selected windows; then
  run_bench windows "the Windows build under Wine beside the Linux build" "$(needs_of windows)" \
    bash bench/windows/under_wine.sh "${TESSALY_WINDOWS_PROGRAM:-}" "$BUILD/tessaly-cli" "$SORTING_RUNS"
fi

[ -z "$TSV" ] || cp "$RESULTS" "$TSV"

echo
echo "Tessaly benchmark report, $started_at, $([ "$QUICK" = 1 ] && echo quick || echo full) run" \
  "on $(nproc) CPUs (load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo
awk -F'\t' '
  function num(x, a) {
    if (x == "-" || x == "") return "-"
    if (x == int(x) && (x == 0 || x >= 10 || x <= -10)) return sprintf("%d", x)
    a = x < 0 ? -x : x
    if (a >= 10000) return sprintf("%.0f", x)
    if (a >= 100) return sprintf("%.1f", x)
    if (a >= 1) return sprintf("%.2f", x)
    return sprintf("%.3f", x)
  }
  # "ratio<=1.5" -> met or not, on the ratio (ours / peer) or on our own figure.
  function met(target, ours, ratio,   m, subject, op, limit, v) {
    if (target == "-" || target == "") return "info"
    if (!match(target, /^(ours|ratio)(<=|>=|==|<|>)/)) return "?"
    subject = substr(target, 1, target ~ /^ours/ ? 4 : 5)
    op = substr(target, length(subject) + 1, RLENGTH - length(subject))
    limit = substr(target, RLENGTH + 1) + 0
    v = subject == "ours" ? ours : ratio
    if (v == "-" || v == "") return "?"
    v += 0
    if (op == "<=") m = v <= limit
    else if (op == ">=") m = v >= limit
    else if (op == "==") m = v == limit
    else if (op == "<") m = v < limit
    else m = v > limit
    return m ? "yes" : "NO"
  }
  function shown(target) {
    if (target == "-" || target == "") return "-"
    sub(/(<=|>=|==|<|>)/, " & ", target)
    return target
  }
  BEGIN { w = 64; fmt = "%-" w "s %12s %12s %-9s %8s  %-16s %s\n"
          printf fmt, "measure", "ours", "peer", "unit", "ratio", "target", "met"
          line = sprintf("%" (w + 77) "s", ""); gsub(/ /, "-", line); print line }
  $2 == "RESULT" {
    r = met($8, $4, $7)
    printf fmt, $3, num($4), num($5), $6, num($7), shown($8), r
    if (r == "NO") missed++
    else if (r == "yes") ok++
  }
  $2 == "SKIP" { printf fmt, $3, "-", "-", "", "-", "-", "skipped: " $4; skipped++ }
  $2 == "FAIL" { printf fmt, $3, "-", "-", "", "-", "-", "FAILED: " $4; failed++ }
  END {
    print line
    printf "targets met: %d, missed: %d; benchmarks skipped: %d, failed: %d\n", ok, missed, skipped, failed
    print "ratio = ours / peer: for times and memory below 1 means ours is smaller, for throughputs (GB/s) above 1"
    print "means ours is faster. A target on \"ours\" is a limit on our own figure, in the row'\''s unit."
    exit (missed + failed > 0)
  }' "$RESULTS"
