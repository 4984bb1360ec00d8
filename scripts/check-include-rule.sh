#!/usr/bin/env bash
# The window tier sits on top: nothing below it includes a header of main/. CMake's link graph
# catches a Qt Widgets header, but a Qt-free header of main/ would compile anywhere, since every
# target shares the include root. Widget tests (tests/) and the screenshot tool (tools/) link the
# window library and may include it. Usage: bash scripts/check-include-rule.sh [root]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
BELOW=(back_function platform journald cli fuzz bench)
found=$(grep -rnE --include='*.cpp' --include='*.hpp' --include='*.h' --include='*.cc' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](\.\./)*main/' "${BELOW[@]}" 2>/dev/null || true)
if [ -n "$found" ]; then
  echo "A tier below the window includes a header of main/:"
  echo "$found"
  exit 1
fi
echo "Include rule kept: nothing in ${BELOW[*]} includes main/"
