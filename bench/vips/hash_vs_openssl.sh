#!/usr/bin/env bash
# Hashes the same 1 GiB file with `openssl dgst -sha256` and with the backups' own reader, several
# times in alternation, and prints the best times and their ratio. Then hashes a 4 GiB (sparse)
# file and prints how much the peak resident memory grew.
# Usage: bench/vips/hash_vs_openssl.sh [BUILD_DIR] [WORK_DIR]
#        ROUNDS=N turns of each reader (default 5); SIZE_MIB=N a smaller file than 1 GiB for a quick look.
set -euo pipefail
. "$(dirname "$0")/../result_line.sh"
build=${1:-build/release}
rounds=${ROUNDS:-5}
size_mib=${SIZE_MIB:-1024}
tool="$build/bench/vips/vips_hash"
[ -x "$tool" ] || { echo "build $tool first (cmake --build --preset release)"; exit 1; }
if [ -n "${2:-}" ]; then work=$2; made=""; else work=$(mktemp -d); made=$work; fi
big="$work/vips-big.bin"
huge="$work/vips-4gib.bin"
tiny="$work/vips-1byte.bin"
trap 'rm -f "$big" "$huge" "$tiny"; [ -z "$made" ] || rm -rf "$made"' EXIT
if [ "$size_mib" -eq 1024 ]; then size_text="1 GiB"; else size_text="$size_mib MiB"; fi

head -c $((size_mib << 20)) /dev/urandom > "$big"
cat "$big" > /dev/null # both readers start from a warm page cache

best() { sort -n | head -1; }
seconds() { local s e; s=$(date +%s.%N); "$@" > /dev/null; e=$(date +%s.%N); awk -v s="$s" -v e="$e" 'BEGIN { print e - s }'; }
openssl_times=() ours_times=()
for ((round = 0; round < rounds; round++)); do
  openssl_times+=("$(seconds openssl dgst -sha256 "$big")")
  ours_times+=("$(seconds "$tool" "$big")")
done
o=$(printf '%s\n' "${openssl_times[@]}" | best)
t=$(printf '%s\n' "${ours_times[@]}" | best)
[ "$(openssl dgst -sha256 -r "$big" | cut -d' ' -f1)" = "$("$tool" "$big" | head -1 | cut -d' ' -f1)" ] \
  || { echo "digests differ"; exit 1; }
printf 'openssl dgst -sha256, %s: %.3f s (best of %d)\n' "$size_text" "$o" "$rounds"
printf 'vips sha256_file,    %s: %.3f s (best of %d)\n' "$size_text" "$t" "$rounds"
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
g_huge=$(growth "$huge")
g_tiny=$(growth "$tiny")
printf 'peak resident memory growth hashing 4 GiB: %d KiB; hashing 1 byte: %d KiB (target: a few MiB)\n' \
  "$g_huge" "$g_tiny"
# Speed at least 0.9x openssl's is a time ratio of at most 1 / 0.9.
result "vips: SHA-256 of a $size_text file (peer: openssl dgst -sha256)" "$t" "$o" s "ratio<=1.111"
# The 1-byte file shows what the reader costs before any data; a flat reader grows no further.
result "vips: peak memory growth, 4 GiB file (peer: same, 1-byte file)" "$g_huge" "$g_tiny" KiB "ours<=8192"
