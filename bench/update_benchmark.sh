#!/usr/bin/env bash
# The update benchmark: silent updates onto a fresh stand-in partition (VALD_ROOT, no
# journal) against a baseline measured in the same run on the same machine: in a fresh
# directory the same archive tool expands the same archive, `cp -r` copies the expanded tree
# to another directory, and `rm -rf` removes the expanded tree. Update and baseline runs
# alternate (their order swapped every round, so neither always follows the other); each
# figure is the median of the runs, with the spread (min-max) beside it to show the noise.
# Packages are made at run time from random bytes, so the archive stores rather than
# compresses them and inflating does not hide the rest:
#   a  one file of 256 MB
#   b  10,000 files of 4 KB in 100 directories
#   c  a mixed tree of 2,000 files, 100 MB in all, up to six directories deep
#   d  20,000 files of 1 KB in 100 directories
#   e  5,000 files of 4 KB in 100 directories
#   f  one file of 128 MB
#   w  a wide tree: 5,000 directories of one file of 1 KB each
# a scaling run of (b) with 1,000, 10,000 and 50,000 files, and one of (w) with 500 and 5,000
# directories. For every package it also prints the system calls per file of one update and
# of one baseline run (strace -c -f, outside the timed rounds, when strace is there).
#
# Peak memory is the program's own VmHWM: bench/peak_memory.cpp is preloaded into the program
# and records /proc/self/status at its exit. It takes itself out of the environment at load,
# so the archive tool that the program starts is not measured (a new process image has its
# own VmHWM anyway); wait4's ru_maxrss would not do, as it takes the largest of the program
# and its waited-for children.
#
# Usage:
#   bench/update_benchmark.sh [--build DIR] [--windows DIR] [--runs N]
#                             [--packages "a b c d e f w"] [--scaling "1000 10000 50000"]
#                             [--wide-scaling "500 5000"]
#   bench/update_benchmark.sh --smoke [--build DIR] [--files N]
# --build: the native build (default build/native); --windows: also time the Windows build of
# DIR under Wine, reported apart; --smoke: one small package of many files, its ratio printed,
# failing only past 3.0 (the CTest case).
#
# With --windows the Windows update runs with the Windows archive tool, alternated (as the
# native pair) with the same work done by hand under Wine on the same platform: in a fresh
# directory one `wine cmd /c` expands the archive with the Windows UnZip, copies the tree to a
# partition directory with `xcopy /e /i /q /y` and removes the expanded tree with
# `rmdir /s /q`. Its line gives the Wine update against that Wine baseline, and against the
# native baseline.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

build="build/native"
windows=""
runs=5
packages="a b c d e f w"
scaling="1000 10000 50000"
wide_scaling="500 5000"
smoke=0
smoke_files=300
smoke_limit=3.0
while (($#)); do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --windows) windows="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --packages) packages="$2"; shift 2 ;;
    --scaling) scaling="$2"; shift 2 ;;
    --wide-scaling) wide_scaling="$2"; shift 2 ;;
    --smoke) smoke=1; shift ;;
    --files) smoke_files="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[[ "$build" == /* ]] || build="$repo/$build"
program="$build/bin/vlupdate"
peak_library="$build/bin/libbench_peak_memory.so"
[[ -x "$program" ]] || { echo "build the native target first ($program missing)" >&2; exit 2; }
if [[ -n "$windows" ]]; then
  [[ "$windows" == /* ]] || windows="$repo/$windows"
  windows_unzip="$repo/third_party/unzip-win32/unzip.exe"
  [[ -f "$windows/bin/vlupdate.exe" && -f "$windows/bin/QvVald.dll" ]] ||
    { echo "build vlupdate and QvVald in $windows first" >&2; exit 2; }
  [[ -f "$windows_unzip" ]] || { echo "run scripts/build-windows-unzip.sh first" >&2; exit 2; }
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
fi

preload=()
[[ -f "$peak_library" ]] && preload=(LD_PRELOAD="$peak_library")

work="$(mktemp -d "${BENCH_TMPDIR:-/tmp}/vlupdate-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# ---- Packages ---------------------------------------------------------------------------------

# Files of SIZE bytes (4 KB unless given) spread over 100 directories D00..D99 of tree.
make_small_files() {
  local tree="$1" files="$2" size="${3:-4096}" d per
  for ((d = 0; d < 100; d++)); do
    per=$((files / 100 + (d < files % 100 ? 1 : 0)))
    ((per > 0)) || continue
    mkdir -p "$tree/D$(printf %02d "$d")"
    head -c $((per * size)) /dev/urandom |
      split -b "$size" -d -a 5 --additional-suffix=.BIN - "$tree/D$(printf %02d "$d")/F"
  done
}

# DIRECTORIES directories W00000.. at the top of tree, each with one file of 1 KB.
make_wide_tree() {
  local tree="$1" directories="$2" d
  for ((d = 0; d < directories; d++)); do
    mkdir -p "$tree/W$(printf %05d "$d")"
    head -c 1024 /dev/urandom >"$tree/W$(printf %05d "$d")/F.BIN"
  done
}

# 2,000 files, 100 MB: every 100th file is 2 MB, the others 1 KB to 60 KB; file i lies
# i % 7 directories deep, each level one of three names picked from i.
make_mixed_tree() {
  local tree="$1" i depth level dir size
  for ((i = 0; i < 2000; i++)); do
    depth=$((i % 7))
    dir="$tree"
    for ((level = 1; level <= depth; level++)); do
      dir="$dir/L${level}_$(((i / (level * 7)) % 3))"
    done
    mkdir -p "$dir"
    if ((i % 100 == 0)); then size=$((2 * 1024 * 1024)); else size=$((1024 * (1 + (i * 7919) % 60))); fi
    head -c "$size" /dev/urandom >"$dir/M$i.DAT"
  done
}

# make_package NAME KIND [COUNT]: a package directory $work/NAME with eVL_VALD.zip and the
# native archive tool as unzip.exe. COUNT is the files of small and tiny, the directories of
# wide, the megabytes of big.
make_package() {
  local name="$1" kind="$2" files="${3:-0}" tree="$work/$1.tree"
  mkdir -p "$tree" "$work/$name"
  case "$kind" in
    big) head -c $(((files > 0 ? files : 256) * 1024 * 1024)) /dev/urandom >"$tree/IMAGE.BIN" ;;
    small) make_small_files "$tree" "$files" ;;
    tiny) make_small_files "$tree" "$files" 1024 ;;
    wide) make_wide_tree "$tree" "$files" ;;
    mixed) make_mixed_tree "$tree" ;;
  esac
  printf '[VorLink]\r\nVersion=9.9\r\n' >"$tree/valdconf.ini"
  (cd "$tree" && zip -qr -1 "$work/$name/eVL_VALD.zip" .)
  rm -rf "$tree"
  cp /usr/bin/unzip "$work/$name/unzip.exe"
}

# ---- Runs ---------------------------------------------------------------------------------------

now_ns() { date +%s%N; }
fresh_partition() {
  rm -rf "$work/partition" && mkdir -p "$work/partition"
  : >"$work/partition/IO.SYS" && : >"$work/partition/MSDOS.SYS"
}

# Each run prints its wall time in milliseconds; what it leaves is removed untimed.
run_update() {
  local package="$work/$1" start elapsed status=0
  fresh_partition; sync
  start=$(now_ns)
  (cd "$package" && env "${preload[@]}" VALD_ROOT="$work/partition" TEMP="$work" \
    VLUPDATE_PEAK_FILE="$work/peak.$1" "$program" -s "$package" -VorLink_Setup </dev/null) ||
    status=$?
  elapsed=$((($(now_ns) - start) / 1000000))
  ((status == 0)) || { echo "update of $1 ended with code $status" >&2; exit 1; }
  [[ ! -e "$package/expanded" ]] || { echo "update of $1 left its staging tree" >&2; exit 1; }
  echo "$elapsed"
}

run_baseline() {
  local package="$work/$1" fresh="$work/baseline" start elapsed
  rm -rf "$fresh" && mkdir -p "$fresh"; sync
  start=$(now_ns)
  (cd "$fresh" && "$package/unzip.exe" -qq -d ./expanded "$package/eVL_VALD.zip" &&
    cp -r expanded copy && rm -rf expanded)
  elapsed=$((($(now_ns) - start) / 1000000))
  rm -rf "$fresh"
  echo "$elapsed"
}

# The Windows build under Wine, with the Windows archive tool in a package of its own.
run_windows_update() {
  local package="$work/$1.win" start elapsed status=0
  if [[ ! -d "$package" ]]; then
    mkdir -p "$package" && ln "$work/$1/eVL_VALD.zip" "$package/eVL_VALD.zip"
    cp "$windows_unzip" "$package/unzip.exe"
  fi
  fresh_partition; sync
  start=$(now_ns)
  (cd "$package" && VALD_ROOT="Z:${work//\//\\}\\partition" TEMP="Z:${work//\//\\}" \
    wine "$windows/bin/vlupdate.exe" -s "Z:${package//\//\\}" -VorLink_Setup </dev/null \
    >/dev/null) || status=$?
  elapsed=$((($(now_ns) - start) / 1000000))
  ((status == 0)) || { echo "Windows update of $1 ended with code $status" >&2; exit 1; }
  echo "$elapsed"
}

# The same work by hand under Wine: expand, copy to a partition directory, remove.
run_windows_baseline() {
  local package="$work/$1.win" fresh="$work/winbaseline" start elapsed status=0
  local source="Z:${package//\//\\}"
  local steps="$source\\unzip.exe -qq -d .\\expanded $source\\eVL_VALD.zip"
  steps+=" && xcopy /e /i /q /y expanded partition && rmdir /s /q expanded"
  rm -rf "$fresh" && mkdir -p "$fresh"; sync
  start=$(now_ns)
  (cd "$fresh" && wine cmd /c "$steps" </dev/null >/dev/null 2>&1) || status=$?
  elapsed=$((($(now_ns) - start) / 1000000))
  ((status == 0)) && [[ -d "$fresh/partition" && ! -e "$fresh/expanded" ]] ||
    { echo "Windows baseline of $1 ended with code $status" >&2; exit 1; }
  rm -rf "$fresh"
  echo "$elapsed"
}

# System calls of one update and of one baseline run of a package, per file of it, from
# strace -c -f; "-" without strace.
syscalls_per_file() {
  local name="$1" files="$2" update_calls base_calls
  if ! command -v strace >/dev/null; then echo "- -"; return; fi
  local program_saved="$program" tracer="strace -f -c -o $work/trace.update"
  fresh_partition
  (cd "$work/$name" && VALD_ROOT="$work/partition" TEMP="$work" $tracer "$program" -s \
    "$work/$name" -VorLink_Setup </dev/null >/dev/null) ||
    { echo "traced update of $name failed" >&2; exit 1; }
  rm -rf "$work/baseline" && mkdir -p "$work/baseline"
  (cd "$work/baseline" && strace -f -c -o "$work/trace.base" sh -c \
    "'$work/$name/unzip.exe' -qq -d ./expanded '$work/$name/eVL_VALD.zip' && cp -r expanded copy && rm -rf expanded")
  rm -rf "$work/baseline"
  program="$program_saved"
  update_calls=$(awk '$NF == "total" { print $(NF - 2) }' "$work/trace.update")
  base_calls=$(awk '$NF == "total" { print $(NF - 2) }' "$work/trace.base")
  awk -v u="$update_calls" -v b="$base_calls" -v n="$files" \
    'BEGIN { printf "%.1f %.1f", u / n, b / n }'
}

median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
spread() { tr ' ' '\n' | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }'; }
ratio() { awk -v u="$1" -v b="$2" 'BEGIN { printf "%.2f", u / (b > 0 ? b : 1) }'; }
# Largest VmHWM of the runs of a package, in KB ("-" without the preloaded helper).
peak_kb() {
  [[ -f "$work/peak.$1" ]] || { echo "-"; return; }
  awk '{ if ($2 > m) m = $2 } END { print m + 0 }' "$work/peak.$1"
}

# measure NAME RUNS: alternating update and baseline runs; sets update_ms, base_ms and the
# spreads, and the program's peak memory.
measure() {
  local name="$1" count="$2" updates="" bases="" round
  rm -f "$work/peak.$name"
  run_update "$name" >/dev/null  # warms the page cache and the program's files
  rm -f "$work/peak.$name"
  for ((round = 0; round < count; round++)); do
    if ((round % 2 == 0)); then
      updates+=" $(run_update "$name")"; bases+=" $(run_baseline "$name")"
    else
      bases+=" $(run_baseline "$name")"; updates+=" $(run_update "$name")"
    fi
  done
  update_ms=$(median <<<"${updates# }"); base_ms=$(median <<<"${bases# }")
  update_spread=$(spread <<<"${updates# }"); base_spread=$(spread <<<"${bases# }")
  peak=$(peak_kb "$name")
}

# measure_windows NAME RUNS: alternating Windows update and Wine baseline runs; sets
# windows_ms, windows_base_ms and their spreads.
measure_windows() {
  local name="$1" count="$2" times="" bases="" round
  run_windows_update "$name" >/dev/null
  for ((round = 0; round < count; round++)); do
    if ((round % 2 == 0)); then
      times+=" $(run_windows_update "$name")"; bases+=" $(run_windows_baseline "$name")"
    else
      bases+=" $(run_windows_baseline "$name")"; times+=" $(run_windows_update "$name")"
    fi
  done
  windows_ms=$(median <<<"${times# }"); windows_spread=$(spread <<<"${times# }")
  windows_base_ms=$(median <<<"${bases# }"); windows_base_spread=$(spread <<<"${bases# }")
}

# ---- The quick form for CTest -------------------------------------------------------------------

if ((smoke)); then
  make_package smoke small "$smoke_files"
  measure smoke 3
  r=$(ratio "$update_ms" "$base_ms")
  echo "smoke: $smoke_files files  update ${update_ms} ms  baseline ${base_ms} ms  ratio $r" \
    " peak ${peak} KB"
  awk -v r="$r" -v l="$smoke_limit" 'BEGIN { exit !(r <= l) }' ||
    { echo "the update takes more than $smoke_limit times the baseline" >&2; exit 1; }
  exit 0
fi

# ---- The full benchmark -------------------------------------------------------------------------

[[ -f "$peak_library" ]] || { echo "build bench_peak_memory first ($peak_library missing)" >&2; exit 2; }
echo "vlupdate update benchmark: $runs runs each, medians (spread min-max), $(nproc) cores"
printf '%-28s %16s %16s %6s %10s %14s\n' package "update ms" "baseline ms" ratio "peak KB" \
  "calls per file"
for p in $packages; do
  case "$p" in
    a) label="a: 1 file of 256 MB"; files=1; make_package a big ;;
    b) label="b: 10000 files of 4 KB"; files=10000; make_package b small 10000 ;;
    c) label="c: 2000 files, 100 MB mixed"; files=2000; make_package c mixed ;;
    d) label="d: 20000 files of 1 KB"; files=20000; make_package d tiny 20000 ;;
    e) label="e: 5000 files of 4 KB"; files=5000; make_package e small 5000 ;;
    f) label="f: 1 file of 128 MB"; files=1; make_package f big 128 ;;
    w) label="w: 5000 directories, 1 file"; files=5000; make_package w wide 5000 ;;
    *) echo "unknown package $p" >&2; exit 2 ;;
  esac
  measure "$p" "$runs"
  read -r update_calls base_calls <<<"$(syscalls_per_file "$p" "$files")"
  printf '%-28s %6s %-9s %6s %-9s %6s %10s %6s / %-6s\n' "$label" "$update_ms" \
    "($update_spread)" "$base_ms" "($base_spread)" "$(ratio "$update_ms" "$base_ms")" "$peak" \
    "$update_calls" "$base_calls"
  if [[ -n "$windows" ]]; then
    measure_windows "$p" "$runs"
    printf '%-28s %6s %-9s %6s %-9s %6s   (Windows build and baseline under Wine;' "" \
      "$windows_ms" "($windows_spread)" "$windows_base_ms" "($windows_base_spread)" \
      "$(ratio "$windows_ms" "$windows_base_ms")"
    printf ' against the native baseline %s)\n' "$(ratio "$windows_ms" "$base_ms")"
    rm -rf "$work/$p.win"
  fi
  rm -rf "$work/$p"
done

# scale KIND PREFIX UNIT UNITS COUNTS...: package KIND at each count, with its time per UNIT,
# and the largest count's time per unit against the smallest's.
scale() {
  local kind="$1" prefix="$2" unit="$3" units="$4" n per first="" last=""
  shift 4
  printf '%-12s %16s %12s %16s %12s\n' "$units" "update ms" "us per $unit" "baseline ms" \
    "us per $unit"
  for n in "$@"; do
    make_package "$prefix$n" "$kind" "$n"
    measure "$prefix$n" "$runs"
    per=$(awk -v t="$update_ms" -v n="$n" 'BEGIN { printf "%.1f", t * 1000 / n }')
    printf '%-12s %6s %-9s %12s %6s %-9s %12s\n' "$n" "$update_ms" "($update_spread)" "$per" \
      "$base_ms" "($base_spread)" "$(awk -v t="$base_ms" -v n="$n" 'BEGIN { printf "%.1f", t * 1000 / n }')"
    [[ -n "$first" ]] || first="$per"
    last="$per"
    rm -rf "$work/$prefix$n"
  done
  echo "time per $unit, largest against smallest: $(ratio "$last" "$first")"
}

if [[ -n "$scaling" ]]; then
  echo "scaling: package b with more files"
  # shellcheck disable=SC2086
  scale small s file files $scaling
fi

if [[ -n "$wide_scaling" ]]; then
  echo "scaling: the wide tree with more directories"
  # shellcheck disable=SC2086
  scale wide w directory directories $wide_scaling
fi
