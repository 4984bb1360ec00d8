#!/usr/bin/env bash
# The fuzz targets are listed once, in fuzz/targets.cmake; the build, the replay test and
# scripts/fuzz.sh read it. A second list drifts (a target left out of the runs), so no other
# tracked file may have a line that names two of them. Usage: bash scripts/check-fuzz-list.sh
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t targets < <(cmake -P fuzz/targets.cmake)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz/targets.cmake lists no target"; exit 1; }
pattern=$(IFS='|'; echo "${targets[*]}")
status=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  # A line counts as a list when it names two different targets.
  while IFS= read -r hit; do
    line=${hit%%:*}
    names=$(sed -n "${line}p" "$file" | grep -oE "\\b($pattern)\\b" | sort -u | wc -l)
    if [ "$names" -ge 2 ]; then
      echo "$file:$line lists fuzz targets; add them to fuzz/targets.cmake only"
      status=1
    fi
  done < <(grep -InE "\\b($pattern)\\b" "$file" 2>/dev/null || true)
done < <(git ls-files -- . ':!fuzz/targets.cmake' ':!fuzz/seeds' ':!fuzz/regressions' ':!tests/fixtures')
[ $status -eq 0 ] && echo "The fuzz targets are listed in fuzz/targets.cmake alone (${#targets[@]} targets)"
exit $status
