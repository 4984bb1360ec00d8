#!/usr/bin/env bash
# The journal against `inotifywait -m -r` during a burst of 100,000 file creations.
# Needs root (the journal's rights) and inotify-tools, which is installed here when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v inotifywait >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends inotify-tools \
    || { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update && \
         $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends inotify-tools; }
fi
cmake --preset release >/dev/null
cmake --build --preset release --target bench_journal_burst
exec ./build/release/bench/journal/bench_journal_burst
