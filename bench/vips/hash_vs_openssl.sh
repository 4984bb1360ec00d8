#!/usr/bin/env bash
# Hashes the same 1 GiB file with `openssl dgst -sha256` and with the backups' own reader, several
# times in alternation, and prints the best times and their ratio. Then hashes a 4 GiB (sparse)
# file and prints how much the peak resident memory grew.
# Usage: bench/vips/hash_vs_openssl.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=${1:-build/release}
work=${2:-$(mktemp -d)}
tool="$build/bench/vips/vips_hash"
[ -x "$tool" ] || { echo "build $tool first (cmake --build --preset release)"; exit 1; }
big="$work/vips-1gib.bin"
huge="$work/vips-4gib.bin"
tiny="$work/vips-1byte.bin"
trap 'rm -f "$big" "$huge" "$tiny"' EXIT

head -c $((1 << 30)) /dev/urandom > "$big"
cat "$big" > /dev/null # both readers start from a warm page cache

best() { sort -n | head -1; }
seconds() { local s e; s=$(date +%s.%N); "$@" > /dev/null; e=$(date +%s.%N); awk -v s="$s" -v e="$e" 'BEGIN { print e - s }'; }
openssl_times=() ours_times=()
for round in 1 2 3 4 5; do
  openssl_times+=("$(seconds openssl dgst -sha256 "$big")")
  ours_times+=("$(seconds "$tool" "$big")")
done
o=$(printf '%s\n' "${openssl_times[@]}" | best)
t=$(printf '%s\n' "${ours_times[@]}" | best)
[ "$(openssl dgst -sha256 -r "$big" | cut -d' ' -f1)" = "$("$tool" "$big" | head -1 | cut -d' ' -f1)" ] \
  || { echo "digests differ"; exit 1; }
printf 'openssl dgst -sha256, 1 GiB: %.3f s (best of 5)\n' "$o"
printf 'vips sha256_file,    1 GiB: %.3f s (best of 5)\n' "$t"
printf 'speed relative to openssl: %.2fx (target: 0.90x or more)\n' "$(awk -v o="$o" -v t="$t" 'BEGIN { print o / t }')"

truncate -s $((4 << 30)) "$huge"
printf x > "$tiny"
growth() {
  local line before after
  line=$("$tool" "$1" | tail -1)
  before=$(sed -E 's/.*before=([0-9]+).*/\1/' <<< "$line")
  after=$(sed -E 's/.*after=([0-9]+).*/\1/' <<< "$line")
  echo $((after - before))
}
printf 'peak resident memory growth hashing 4 GiB: %d KiB; hashing 1 byte: %d KiB (target: a few MiB)\n' \
  "$(growth "$huge")" "$(growth "$tiny")"
