#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, then builds and runs it again under
# ASan+UBSan and under TSan. TESSALY_SKIP_SANITIZERS=1 stops after the release suite, for
# quick local runs. Extra arguments go to every ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release
bash scripts/check-windows.sh
ctest --preset release "$@"
bash scripts/check-package.sh

if [ "${TESSALY_SKIP_SANITIZERS:-0}" = 1 ]; then
  echo "TESSALY_SKIP_SANITIZERS=1: the asan and tsan suites were skipped"
  exit 0
fi

# Both sanitized suites run even when the first fails, so one CI run shows every report.
failed=()
for preset in asan tsan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset" "$@" || failed+=("$preset")
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "Failed under: ${failed[*]}" >&2
  exit 1
fi
echo "The release, asan and tsan suites passed"
