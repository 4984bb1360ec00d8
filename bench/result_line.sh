# The RESULT and SKIP lines of bench/result_line.hpp, for the shell benchmarks (source this file).
# result MEASURE OURS PEER UNIT TARGET   (PEER "-" when there is none; the ratio is OURS / PEER)
result() {
  local ratio=-
  if [ "$3" != - ]; then ratio=$(awk -v o="$2" -v p="$3" 'BEGIN { if (p + 0 == 0) print "-"; else printf "%.6f", o / p }'); fi
  printf 'RESULT\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$ratio" "$5"
}
# skip MEASURE REASON
skip() { printf 'SKIP\t%s\t%s\n' "$1" "$2"; }
