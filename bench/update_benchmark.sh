#!/usr/bin/env bash
# The update benchmark: a silent update of a package of many files onto the stand-in partition,
# against a baseline measured in the same run on the same machine: the archive tool expanding
# the same archive, followed by a plain recursive copy of the tree. The ratio of the two is
# what to watch; the absolute times depend on the machine.
# Usage: bench/update_benchmark.sh [build directory, default build/native] [files, default 2000]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/native}"
files="${2:-2000}"
[[ "$build" == /* ]] || build="$PWD/$build"
program="$build/bin/vlupdate"
[[ -x "$program" ]] || { echo "build the native target first ($program missing)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree"
for ((i = 0; i < files; i++)); do
  dir="$work/tree/D$((i % 40))"
  mkdir -p "$dir"
  head -c $((1024 + (i * 37) % 30000)) /dev/urandom >"$dir/F$i.BIN"
done
printf '[VorLink]\r\nVersion=9.9\r\n' >"$work/tree/valdconf.ini"
mkdir -p "$work/package"
(cd "$work/tree" && zip -qr -1 "$work/package/eVL_VALD.zip" .)
cp "$(command -v unzip)" "$work/package/unzip.exe"

now() { date +%s%N; }
best_of() {  # best of three runs of a command, in milliseconds
  local best=0 start elapsed
  for _ in 1 2 3; do
    "$@"
    start=$(now); "$@" run; elapsed=$((($(now) - start) / 1000000))
    ((best == 0 || elapsed < best)) && best=$elapsed
  done
  echo "$best"
}
baseline() {
  rm -rf "$work/copy" "$work/package/expanded"
  [[ "${1:-}" == run ]] || return 0
  (cd "$work/package" && ./unzip.exe -qq -d ./expanded eVL_VALD.zip)
  cp -r "$work/package/expanded" "$work/copy"
}
update() {
  rm -rf "$work/partition"; mkdir -p "$work/partition"
  : >"$work/partition/IO.SYS"; : >"$work/partition/MSDOS.SYS"
  [[ "${1:-}" == run ]] || return 0
  (cd "$work/package" && VALD_ROOT="$work/partition" TEMP="$work" \
    "$program" -s "$work/package" -VorLink_Setup </dev/null)
}
base_ms=$(best_of baseline)
update_ms=$(best_of update)
echo "files: $files  baseline (expand + copy): ${base_ms} ms  update: ${update_ms} ms" \
  " ratio: $(awk -v u="$update_ms" -v b="$base_ms" 'BEGIN { printf "%.2f", u / (b ? b : 1) }')"
