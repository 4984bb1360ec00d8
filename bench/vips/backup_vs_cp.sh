#!/usr/bin/env bash
# VIP backups beside the tools a user would run by hand, several rounds in alternation, best times:
# - the first backup of a 2 GiB sparse file holding 4 KiB of data, beside `cp --sparse=always`
#   (time and disk use of the copy), and beside `openssl dgst -sha256` of the file then that cp:
#   a backup must know the digest of all 2 GiB, holes included, which no copy tool computes;
# - the backup of a changed 1 GiB file (hash, copy, check of the copy), beside `sha256sum` then `cp`.
# Usage: bench/vips/backup_vs_cp.sh [BUILD_DIR] [WORK_DIR]
#        ROUNDS=N rounds (default 5); SIZE_MIB=N a smaller changed file than 1 GiB for a quick look.
set -euo pipefail
. "$(dirname "$0")/../result_line.sh"
build=${1:-build/release}
rounds=${ROUNDS:-5}
size_mib=${SIZE_MIB:-1024}
tool="$build/bench/vips/vips_backup"
[ -x "$tool" ] || { echo "build $tool first (cmake --build --preset release)"; exit 1; }
if [ -n "${2:-}" ]; then work=$(mktemp -d "$2/vips-backup.XXXXXX"); else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT
if [ "$size_mib" -eq 1024 ]; then size_text="1 GiB"; else size_text="$size_mib MiB"; fi

best() { sort -n | head -1; }
seconds() { local s e; s=$(date +%s.%N); "$@" > /dev/null; e=$(date +%s.%N); awk -v s="$s" -v e="$e" 'BEGIN { print e - s }'; }
disk_kib() { du -k "$1" | cut -f1; }
fresh() { rm -rf "$work/out" "$work/store.json"; mkdir -p "$work/out"; }

# The sparse file: 2 GiB long, 4 KiB of data in its middle.
sparse="$work/sparse.bin"
truncate -s $((2 << 30)) "$sparse"
head -c 4096 /dev/urandom | dd of="$sparse" bs=4096 seek=$(((1 << 30) / 4096)) conv=notrunc status=none
ours_times=() cp_times=() hashed_times=()
hash_and_cp() { openssl dgst -sha256 "$sparse" > /dev/null && cp --sparse=always "$sparse" "$work/out/cp.bin"; }
for ((round = 0; round < rounds; round++)); do
  fresh
  hashed_times+=("$(seconds hash_and_cp)")
  fresh
  cp_times+=("$(seconds cp --sparse=always "$sparse" "$work/out/cp.bin")")
  cp_kib=$(disk_kib "$work/out/cp.bin")
  fresh
  ours_times+=("$("$tool" new "$sparse" "$work/out" "$work/store.json" | sed -n 's/^seconds=//p')")
  ours_kib=$(disk_kib "$(find "$work/out" -name 'sparse_*.bin' | head -1)")
  cmp -s "$sparse" "$(find "$work/out" -name 'sparse_*.bin' | head -1)" || { echo "the backup differs from its file"; exit 1; }
done
o=$(printf '%s\n' "${ours_times[@]}" | best)
c=$(printf '%s\n' "${cp_times[@]}" | best)
h=$(printf '%s\n' "${hashed_times[@]}" | best)
printf 'cp --sparse=always, 2 GiB sparse file: %.3f s, %d KiB on disk (best of %d)\n' "$c" "$cp_kib" "$rounds"
printf 'VIP backup,         2 GiB sparse file: %.3f s, %d KiB on disk (best of %d)\n' "$o" "$ours_kib" "$rounds"
printf 'openssl dgst -sha256 + cp --sparse=always: %.3f s (best of %d)\n' "$h" "$rounds"
result "vips: backup of a 2 GiB sparse file (peer: cp --sparse=always)" "$o" "$c" s "ratio<=1.5"
result "vips: backup of a 2 GiB sparse file (peer: openssl dgst -sha256 + cp --sparse=always)" "$o" "$h" s "ratio<=1.5"
result "vips: disk use of that backup (peer: cp's copy)" "$ours_kib" "$cp_kib" KiB "ratio<=1"
rm -f "$sparse"

# The changed file: random bytes, one of them changed after the first backup.
big="$work/big.bin"
head -c $((size_mib << 20)) /dev/urandom > "$big"
cat "$big" > /dev/null # every round starts from a warm page cache
ours_times=() peer_times=()
peer() { sha256sum "$big" > /dev/null && cp "$big" "$work/out/peer.bin"; }
for ((round = 0; round < rounds; round++)); do
  fresh
  peer_times+=("$(seconds peer)")
  fresh
  ours_times+=("$("$tool" changed "$big" "$work/out" "$work/store.json" | sed -n 's/^seconds=//p')")
done
o=$(printf '%s\n' "${ours_times[@]}" | best)
p=$(printf '%s\n' "${peer_times[@]}" | best)
printf 'sha256sum + cp, changed %s file: %.3f s (best of %d)\n' "$size_text" "$p" "$rounds"
printf 'VIP backup,     changed %s file: %.3f s (best of %d)\n' "$size_text" "$o" "$rounds"
result "vips: backup of a changed $size_text file (peer: sha256sum + cp)" "$o" "$p" s "ratio<=1.3"
