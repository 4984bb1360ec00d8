#!/usr/bin/env bash
# Start-up to the first shown window, resident memory after 10 s idle, and idle CPU of Tessaly
# (with all its services), each beside a bare Qt Widgets window built from bench/.
# The two programs take turns, each run in a fresh working folder under $TMPDIR (or /tmp).
# Usage: bash bench/startup/measure.sh [runs]    (needs xvfb, x11-utils; installs them if missing)
#        IDLE=N seconds of idle before the memory is read (default 10).
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/result_line.sh
RUNS=${1:-5}
for p in xvfb xauth x11-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || NEED="${NEED:-} $p"
done
if [ -n "${NEED:-}" ]; then ${SUDO:-$( [ "$(id -u)" -ne 0 ] && echo sudo )} apt-get install -y $NEED >/dev/null || true; fi
if ! command -v Xvfb >/dev/null || ! command -v xwininfo >/dev/null; then
  echo "start-up: Xvfb and xwininfo are needed (Debian packages xvfb, x11-utils)" >&2
  skip "start-up" "needs the packages xvfb and x11-utils"
  exit 2
fi
# Another user may measure a build they cannot write to: it is used as it is.
if [ ! -e build/release ] || [ -w build/release ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target tessaly bare_qt_window >/dev/null
fi
BUILD=$PWD/build/release
IDLE=${IDLE:-10}
# Started as root, Tessaly refuses without --allow-root and then reads the volumes itself; as a
# user it takes the file activity from tessaly-journald when that answers, else from the home folder.
OURS=("$BUILD/tessaly")
if [ "$(id -u)" -eq 0 ]; then
  OURS+=(--allow-root)
  MODE="as root with --allow-root (the journal read in the program)" SHORT="as root"
else
  socket=${TESSALY_JOURNAL_SOCKET:-/run/tessaly/journal.sock}
  if [ -S "$socket" ]; then
    MODE="as user $(id -un) with the journal service at $socket" SHORT="as a user, journal service"
  else
    MODE="as user $(id -un) without the journal service (the home folder watched)" SHORT="as a user, home folder"
  fi
fi
echo "start-up: measured $MODE" >&2

measure() { # title [warm-up] program [argument...] -> "startup_ms rss_kb cpu_percent" (nothing for a warm-up)
  local title=$1 warm_up=$2 work
  shift 2
  local program=$1
  work=$(mktemp -d)
  (cd "$work" && exec "$@" >/dev/null 2>&1) &
  local pid=$! t0 t1
  t0=$(date +%s%N)
  until xwininfo -name "$title" 2>/dev/null | grep -q IsViewable; do
    if ! kill -0 "$pid" 2>/dev/null || [ $(( $(date +%s%N) - t0 )) -gt 60000000000 ]; then
      echo "start-up: $program showed no window" >&2
      kill "$pid" 2>/dev/null || true
      rm -rf "$work"
      return 1
    fi
    sleep 0.005
  done
  t1=$(date +%s%N)
  if [ -n "$warm_up" ]; then
    kill "$pid"; wait "$pid" 2>/dev/null || true
    rm -rf "$work"
    return 0
  fi
  sleep "$IDLE"
  local rss ticks0 ticks1 hz
  rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
  hz=$(getconf CLK_TCK)
  ticks0=$(awk '{print $14 + $15}' /proc/$pid/stat)
  sleep 5
  ticks1=$(awk '{print $14 + $15}' /proc/$pid/stat)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -rf "$work"
  echo "$(( (t1 - t0) / 1000000 )) $rss $(awk -v a="$ticks0" -v b="$ticks1" -v hz="$hz" 'BEGIN {printf "%.2f", (b - a) * 100 / hz / 5}')"
}

# Medians of start-up and of memory, each column on its own, and the mean idle CPU, over lines
# "startup_ms rss_kb cpu_percent" on stdin.
summary() {
  local lines
  lines=$(cat)
  median() { awk -v f="$1" '{ print $f }' <<< "$lines" | sort -n | awk -v n="$RUNS" 'NR == int((n + 1) / 2)'; }
  echo "$(median 1) $(median 2) $(awk '{ c += $3 } END { print c / NR }' <<< "$lines")"
}

# A private X server for the windows; the first free display number from 90 on.
DISPLAY_NUM=90
while [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] || [ -e "/tmp/.X$DISPLAY_NUM-lock" ]; do DISPLAY_NUM=$((DISPLAY_NUM + 1)); done
Xvfb ":$DISPLAY_NUM" -screen 0 1280x800x24 >/dev/null 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null || true' EXIT
export DISPLAY=":$DISPLAY_NUM"
until xwininfo -root >/dev/null 2>&1; do sleep 0.05; done
# A session bus of its own, as a desktop has: otherwise the first Qt program on the display waits
# while D-Bus is launched for it, and only that program pays for it.
if command -v dbus-daemon >/dev/null; then
  { read -r DBUS_SESSION_BUS_ADDRESS; read -r DBUS_PID; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS
  trap 'kill $XVFB $DBUS_PID 2>/dev/null || true' EXIT
fi
# One unmeasured start of each, so both find their libraries in the page cache.
measure Tessaly warm-up "${OURS[@]}"
measure Bare warm-up "$BUILD/bench/bare_qt_window"

# Turns, so a burst of load elsewhere on a shared machine hits both programs alike.
ours=() bare=()
for ((i = 0; i < RUNS; i++)); do
  ours+=("$(measure Tessaly "" "${OURS[@]}")")
  bare+=("$(measure Bare "" "$BUILD/bench/bare_qt_window")")
done
read -r ts tr tc < <(printf '%s\n' "${ours[@]}" | summary)
read -r bs br bc < <(printf '%s\n' "${bare[@]}" | summary)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "Tessaly $MODE"
printf '%-34s %10s %10s %8s %8s\n' measure Tessaly bare ratio target
printf '%-34s %10s %10s %8s %8s\n' 'start-up to shown window (ms)' "$ts" "$bs" "$(ratio "$ts" "$bs")" '<= 1.5'
printf '%-34s %10s %10s %8s %8s\n' 'resident memory after idle (KiB)' "$tr" "$br" "$(ratio "$tr" "$br")" '<= 1.5'
printf '%-34s %10s %10s %8s %8s\n' 'idle CPU (%)' "$tc" "$bc" - '< 1'
result "start-up: to the first shown window, $SHORT (peer: bare Qt window)" "$ts" "$bs" ms "ratio<=1.5"
result "start-up: memory after ${IDLE} s idle, $SHORT (peer: bare Qt window)" "$tr" "$br" KiB "ratio<=1.5"
result "start-up: idle CPU, all services running, $SHORT (peer: bare Qt window)" "$tc" "$bc" % "ours<1"
