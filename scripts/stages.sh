# Sourced by the test and CI scripts: runs named stages, each timed, and goes on after a failure
# so that one run shows every failing stage. Each result is added to $TESSALY_STAGE_LOG (a file),
# which the outermost script prints as a table at its end.
: "${TESSALY_STAGE_LOG:=$(mktemp)}"
export TESSALY_STAGE_LOG
stages_failed=()

# stage NAME COMMAND [ARGS...]
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== stage $name"
  "$@" || status=$?
  local seconds=$((SECONDS - start)) result=passed
  [ $status -eq 0 ] || { result="FAILED (exit $status)"; stages_failed+=("$name"); }
  printf '%-18s %6d s  %s\n' "$name" "$seconds" "$result" >>"$TESSALY_STAGE_LOG"
  echo "== stage $name: $result in ${seconds} s"
}

# Prints every stage's time (this script's and those of the scripts it ran); fails when one did.
stages_end() {
  echo "== stage times"
  cat "$TESSALY_STAGE_LOG"
  if [ ${#stages_failed[@]} -ne 0 ]; then
    echo "Failed stages: ${stages_failed[*]}" >&2
    return 1
  fi
}
