# Timing of the shell benchmarks (source this file).
# Wall time of one run in microseconds.
run_us() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000 ))
}

# best_ms ROUNDS COMMAND...: after one warm-up run each, the commands (functions) take turns for
# ROUNDS rounds, so a burst of load elsewhere on a shared machine hits all of them; prints the best
# time of each in milliseconds, in order.
best_ms() {
  local rounds=$1 i k f us
  shift
  local -a best=()
  for f in "$@"; do "$f" >/dev/null 2>&1 || true; done
  for ((i = 0; i < rounds; i++)); do
    k=0
    for f in "$@"; do
      us=$(run_us "$f")
      if [ -z "${best[k]:-}" ] || [ "$us" -lt "${best[k]}" ]; then best[k]=$us; fi
      k=$((k + 1))
    done
  done
  for us in "${best[@]}"; do awk -v us="$us" 'BEGIN { printf "%.1f ", us / 1000 }'; done
  echo
}
