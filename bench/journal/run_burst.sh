#!/usr/bin/env bash
# The journal against `inotifywait -m -r` during a burst of 100,000 file creations.
# Needs root (the journal's rights) and inotify-tools, which is installed here when missing.
# Exits with 2 (after a SKIP line) when it cannot run here.
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/result_line.sh
if [ "$(id -u)" -ne 0 ]; then
  echo "the journal burst needs root (the journal's rights)" >&2
  skip "journal: burst of 100,000 creations" "needs root (the journal's rights)"
  exit 2
fi
if ! command -v inotifywait >/dev/null; then
  env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends inotify-tools \
    || { env DEBIAN_FRONTEND=noninteractive apt-get update && \
         env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends inotify-tools; } \
    || true
fi
if ! command -v inotifywait >/dev/null; then
  skip "journal: burst of 100,000 creations" "needs inotifywait (inotify-tools)"
  exit 2
fi
cmake --preset release >/dev/null
cmake --build --preset release --target bench_journal_burst
exec ./build/release/bench/journal/bench_journal_burst
