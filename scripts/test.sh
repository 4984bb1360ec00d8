#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the release suite with the include-rule, fuzz-list,
# package and Windows compile checks; the Windows forms' tests and the back-end suite under Wine, and the Windows
# program built, installed and driven under Wine; then the release
# suite built again under ASan+UBSan and under TSan. Every stage runs even when one before it
# failed, and each says its time. TESSALY_SKIP_SANITIZERS=1 leaves out the sanitized suites and
# TESSALY_SKIP_WINDOWS=1 the Windows stages, for quick local runs. Extra arguments go to every
# ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."
nested=${TESSALY_STAGE_LOG:+1}
source scripts/stages.sh
bash scripts/setup.sh

suite() {
  local preset=$1
  shift
  cmake --preset "$preset" && cmake --build --preset "$preset" && ctest --preset "$preset" "$@"
}
release() {
  bash scripts/check-include-rule.sh && bash scripts/check-fuzz-list.sh && bash scripts/check-format.sh &&
    suite release "$@" && bash scripts/check-windows.sh && bash scripts/check-package.sh
}

# The Windows program built whole, checked against the release build, packed, then installed,
# driven and uninstalled under Wine.
windows_program() {
  bash scripts/windows-build.sh && bash scripts/windows-cli-check.sh &&
    bash scripts/windows-package.sh build/windows-program/bin && bash scripts/windows-drive.sh
}

stage release release "$@"
if [ "${TESSALY_SKIP_WINDOWS:-0}" = 1 ]; then
  echo "TESSALY_SKIP_WINDOWS=1: the Windows stages were skipped"
else
  stage windows-tests bash scripts/windows-tests.sh
  stage windows-program windows_program
fi
if [ "${TESSALY_SKIP_SANITIZERS:-0}" = 1 ]; then
  echo "TESSALY_SKIP_SANITIZERS=1: the asan and tsan suites were skipped"
else
  stage asan suite asan "$@"
  stage tsan suite tsan "$@"
fi
# Run on its own, the table of stage times ends this script; under .ci/run, that one prints it.
if [ -z "$nested" ]; then stages_end; elif [ ${#stages_failed[@]} -ne 0 ]; then exit 1; fi
echo "Every stage of the test suite passed"
