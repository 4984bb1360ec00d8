# For the shell benchmarks (source this file).
# media_copies FOLDER COUNT SAMPLE...: COUNT copies of the samples in turn, each round of them in a
# folder of its own below FOLDER (set0, set1, ...), as a user's folders of photos and music would be.
media_copies() {
  local folder=$1 count=$2 n=0 d=0 f
  shift 2
  while [ $n -lt "$count" ]; do
    mkdir -p "$folder/set$d"
    for f in "$@"; do
      [ $n -ge "$count" ] && break
      cp "$f" "$folder/set$d/"
      n=$((n + 1))
    done
    d=$((d + 1))
  done
}
