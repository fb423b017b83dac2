#!/usr/bin/env bash
# The update benchmark: the CPU time of silent updates onto a fresh stand-in partition
# (VALD_ROOT) against the same work done by hand, measured in the same rounds on the same
# machine. On this machine wall and CPU times of identical work vary by far more than the few
# per cent a change moves them, so a verdict needs many rounds, each a pair, and the ratio
# within each pair:
#   - A round is one update and one baseline run, their order swapped every round, on a memory
#     file system (/dev/shm where there is one; BENCH_TMPDIR chooses another place). The
#     baseline does the update's work by hand: in a fresh directory the same archive tool
#     expands the same archive, `cp -r` copies the expanded tree, `rm -rf` removes it.
#   - An arm's figure is the user + system CPU time of its whole process tree
#     (bench_process_time, wait4): the program with its archive tool, `sh -c` with its
#     commands. Set-up (a fresh partition, TEMP and state directory per run) and clean-up are
#     not timed.
#   - Rounds are added from --min-rounds (41) in batches of four up to --max-rounds (101) until
#     the bootstrap 95 % interval of the median per-round ratio (bench_ratio_stats) is within
#     +-0.015 of it. The package meets its target when that median is at most target + 0.015;
#     when the interval does not narrow, it is "not judged".
# Beside that: the program's peak memory and its CPU time per file from 1,000 to 200,000
# files, the exact guards (system calls per file, instructions per file, against the figures
# recorded in bench/README.md), wall time on disk for information, and with --windows the
# Windows build under Wine, judged by wall time (Wine hands the children to init, so their CPU
# time cannot be counted). bench/README.md describes the packages, targets and figures.
#
# Usage:
#   bench/update_benchmark.sh [--build DIR] [--packages "e d f w deep"] [--min-rounds N]
#                             [--max-rounds N] [--scaling "1000 10000 50000 200000"]
#                             [--scaling-rounds N] [--disk-rounds N] [--no-guards]
#                             [--windows DIR] [--windows-rounds N]
#   bench/update_benchmark.sh --guards | --record [--build DIR]
#   bench/update_benchmark.sh --smoke [--build DIR] [--files N]
# --packages big5g runs the 5 GiB package (slow, about 15 GiB of room). --guards runs only the
# guards and fails on a rise of more than 2 %; --record runs them and writes their figures into
# bench/README.md. --smoke: one small package, failing only past a CPU ratio of 3.0 (CTest).
# A full run exits with 1 when a target is missed or a guard rose.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

build="build/native"
windows=""
packages="e d f w deep"
min_rounds=41
max_rounds=101
batch=4
precision=0.015
scaling="1000 10000 50000 200000"
scaling_rounds=5
disk_rounds=5
windows_rounds=11
mode=full
smoke_files=300
smoke_limit=3.0
while (($#)); do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --packages) packages="$2"; shift 2 ;;
    --min-rounds) min_rounds="$2"; shift 2 ;;
    --max-rounds) max_rounds="$2"; shift 2 ;;
    --scaling) scaling="$2"; shift 2 ;;
    --scaling-rounds) scaling_rounds="$2"; shift 2 ;;
    --disk-rounds) disk_rounds="$2"; shift 2 ;;
    --no-guards) mode=no-guards; shift ;;
    --windows) windows="$2"; shift 2 ;;
    --windows-rounds) windows_rounds="$2"; shift 2 ;;
    --guards) mode=guards; shift ;;
    --record) mode=record; shift ;;
    --smoke) mode=smoke; shift ;;
    --files) smoke_files="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
((min_rounds >= 1 && max_rounds >= min_rounds)) ||
  { echo "need 1 <= --min-rounds <= --max-rounds" >&2; exit 2; }
[[ "$build" == /* ]] || build="$repo/$build"
program="$build/bin/vlupdate"
timer="$build/bin/bench_process_time"
stats="$build/bin/bench_ratio_stats"
peak_library="$build/bin/libbench_peak_memory.so"
for built in "$program" "$timer" "$stats"; do
  [[ -x "$built" ]] || { echo "build the native target first ($built missing)" >&2; exit 2; }
done
if [[ "$mode" != smoke ]]; then
  [[ -f "$peak_library" ]] ||
    { echo "build bench_peak_memory first ($peak_library missing)" >&2; exit 2; }
fi
if [[ -n "$windows" ]]; then
  [[ "$windows" == /* ]] || windows="$repo/$windows"
  windows_unzip="$repo/third_party/unzip-win32/unzip.exe"
  [[ -f "$windows/bin/vlupdate.exe" && -f "$windows/bin/QvVald.dll" ]] ||
    { echo "build vlupdate and QvVald in $windows first" >&2; exit 2; }
  [[ -f "$windows_unzip" ]] || { echo "run scripts/build-windows-unzip.sh first" >&2; exit 2; }
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
fi

# The rounds run in memory; wall on disk (for information, and the 5 GiB package when memory
# lacks room) in a directory on disk.
memory_root="${BENCH_TMPDIR:-}"
if [[ -z "$memory_root" ]]; then
  if [[ -d /dev/shm && -w /dev/shm ]]; then memory_root=/dev/shm; else memory_root=/tmp; fi
fi
work="$(mktemp -d "$memory_root/vlupdate-bench.XXXXXX")"
disk=""
cleanup() { rm -rf "$work"; [[ -z "$disk" ]] || rm -rf "$disk"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
disk_work() {
  [[ -n "$disk" ]] || disk="$(mktemp -d "${BENCH_DISKDIR:-/var/tmp}/vlupdate-bench.XXXXXX")"
}
status=0

# ---- Packages ---------------------------------------------------------------------------------
# Made at run time from random bytes, stored (zip -0): nothing to inflate hides the rest.

# Files of SIZE bytes spread over 100 directories D00..D99 of tree.
make_small_files() {
  local tree="$1" files="$2" size="$3" d per
  for ((d = 0; d < 100; d++)); do
    per=$((files / 100 + (d < files % 100 ? 1 : 0)))
    ((per > 0)) || continue
    mkdir -p "$tree/D$(printf %02d "$d")"
    head -c $((per * size)) /dev/urandom |
      split -b "$size" -d -a 6 --additional-suffix=.BIN - "$tree/D$(printf %02d "$d")/F"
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

# 2,000 files of 1 KB whose staged paths (STATE/expanded/NAME, STATE the run's state directory,
# where the program stages) are exactly 259 characters: ten chains CHAIN_0a/LEVEL_01/.../
# LEVEL_nn, each ending in ten directories LEAF_0b of 20 files, the names' length made up from
# where the state directory lies.
make_deep_tree() {
  local tree="$1" state="$2" length levels name_length chain leaf level dir
  length=$((259 - ${#state} - 10))  # 10: "/expanded/"
  levels=$(((length - 33) / 9))
  name_length=$((length - 17 - 9 * levels))
  ((levels >= 1)) || { echo "the work directory is too long for the deep package" >&2; exit 2; }
  for ((chain = 0; chain < 10; chain++)); do
    dir="CHAIN_0$chain"
    for ((level = 1; level <= levels; level++)); do dir+="/LEVEL_$(printf %02d "$level")"; done
    for ((leaf = 0; leaf < 10; leaf++)); do
      mkdir -p "$tree/$dir/LEAF_0$leaf"
      head -c $((20 * 1024)) /dev/urandom | split -b 1024 -d -a $((name_length - 9)) \
        --additional-suffix=.BIN - "$tree/$dir/LEAF_0$leaf/FILE_"
    done
  done
  local sample
  sample="$(cd "$tree" && find CHAIN_00 -type f -print -quit)"
  ((${#state} + 10 + ${#sample} == 259)) ||
    { echo "deep package: staged path of $sample is not 259 characters" >&2; exit 2; }
}

# make_package NAME KIND COUNT [ROOT]: a package directory ROOT/NAME (ROOT the memory work
# directory unless given) with eVL_VALD.zip and the native archive tool as unzip.exe; kept
# when it is there already. COUNT is the files of small (4 KB) and tiny (1 KB), the
# directories of wide, the megabytes of big.
make_package() {
  local name="$1" kind="$2" count="$3" root="${4:-$work}"
  local package="$root/$1" tree="$root/$1.tree"
  [[ ! -d "$package" ]] || return 0
  rm -rf "$tree" && mkdir -p "$tree" "$package"
  case "$kind" in
    big) head -c $((count * 1024 * 1024)) /dev/urandom >"$tree/IMAGE.BIN" ;;
    small) make_small_files "$tree" "$count" 4096 ;;
    tiny) make_small_files "$tree" "$count" 1024 ;;
    wide) make_wide_tree "$tree" "$count" ;;
    deep) make_deep_tree "$tree" "$root/run/state" ;;
  esac
  [[ "$kind" != big ]] || sha256sum <"$tree/IMAGE.BIN" >"$package.sha256"
  printf '[VorLink]\r\nVersion=9.9\r\n' >"$tree/valdconf.ini"
  (cd "$tree" && zip -qr -0 "$package/eVL_VALD.zip" .)
  rm -rf "$tree"
  cp /usr/bin/unzip "$package/unzip.exe"
}

# Package NAME's description, files, kind, count and CPU ratio target.
describe() {
  case "$1" in
    e) echo "e: 5,000 x 4 KB|5000|small|5000|1.00" ;;
    d) echo "d: 20,000 x 1 KB|20000|tiny|20000|1.00" ;;
    f) echo "f: one 128 MB file|1|big|128|1.02" ;;
    w) echo "w: 5,000 dirs of one file|5000|wide|5000|1.00" ;;
    deep) echo "deep: 2,000 x 1 KB, 259 chars|2000|deep|0|1.05" ;;
    big5g) echo "big5g: one 5 GiB file|1|big|5120|1.10" ;;
    *) echo "unknown package $1" >&2; exit 2 ;;
  esac
}

# ---- Runs -----------------------------------------------------------------------------------
# Each run gets ROOT/run afresh: the partition (IO.SYS and MSDOS.SYS), TEMP and the state
# directory, so no lock and no set-aside copy meets another run. An arm's figures land in
# arm_wall (ns) and arm_cpu (us).

fresh_run() {
  local run="$1/run"
  rm -rf "$run" && mkdir -p "$run/partition" "$run/temp" "$run/state" "$run/baseline"
  : >"$run/partition/IO.SYS" && : >"$run/partition/MSDOS.SYS"
  [[ "$1" != "$disk" ]] || sync
}

read_arm() {
  local wall user system
  read -r wall user system <"$1"
  arm_wall="$wall" arm_cpu=$((user + system))
}

# run_update NAME ROOT [PEAK-FILE]: one update; with PEAK-FILE untimed, the program's peak
# memory appended to that file (the preloaded helper would leave a timer's child unmeasured).
run_update() {
  local name="$1" root="$2" peak="${3:-}" package="$2/$1" run="$2/run" code=0
  fresh_run "$root"
  (
    cd "$package"
    export VALD_ROOT="$run/partition" TEMP="$run/temp" VLUPDATE_STATE_DIR="$run/state"
    if [[ -n "$peak" ]]; then
      LD_PRELOAD="$peak_library" VLUPDATE_PEAK_FILE="$peak" \
        "$program" -s "$package" -VorLink_Setup </dev/null >/dev/null
    else
      exec "$timer" "$run/arm" "$program" -s "$package" -VorLink_Setup </dev/null >/dev/null
    fi
  ) || code=$?
  ((code == 0)) || { echo "update of $name ended with code $code" >&2; exit 1; }
  [[ ! -e "$run/state/expanded" ]] || { echo "update of $name left its staging tree" >&2; exit 1; }
  [[ -n "$peak" ]] || read_arm "$run/arm"
}

run_baseline() {
  local name="$1" root="$2" package="$2/$1" run="$2/run" code=0
  fresh_run "$root"
  (cd "$run/baseline" && exec "$timer" "$run/arm" sh -c \
    '"$1" -qq -d ./expanded "$2" && cp -r expanded copy && rm -rf expanded' \
    sh "$package/unzip.exe" "$package/eVL_VALD.zip") || code=$?
  ((code == 0)) && [[ -d "$run/baseline/copy" && ! -e "$run/baseline/expanded" ]] ||
    { echo "baseline of $name ended with code $code" >&2; exit 1; }
  read_arm "$run/arm"
}

# more_rounds NAME ROOT COUNT: COUNT more rounds, each a line "update-cpu baseline-cpu
# update-wall baseline-wall" of ROOT/NAME.rounds; the update goes first in even rounds.
more_rounds() {
  local name="$1" root="$2" count="$3" file="$2/$1.rounds" i made u_cpu u_wall b_cpu b_wall
  touch "$file"
  for ((i = 0; i < count; i++)); do
    made=$(wc -l <"$file")
    if ((made % 2 == 0)); then
      run_update "$name" "$root"; u_cpu=$arm_cpu u_wall=$arm_wall
      run_baseline "$name" "$root"; b_cpu=$arm_cpu b_wall=$arm_wall
    else
      run_baseline "$name" "$root"; b_cpu=$arm_cpu b_wall=$arm_wall
      run_update "$name" "$root"; u_cpu=$arm_cpu u_wall=$arm_wall
    fi
    echo "$u_cpu $b_cpu $u_wall $b_wall" >>"$file"
    rm -rf "$root/run"
  done
}

# The statistics of columns A and B of a rounds file: ROUNDS MEDIAN LOW HIGH HALF MEDIAN-A
# MEDIAN-B.
round_stats() { awk -v a="$2" -v b="$3" '{ print $a, $b }' "$1" | "$stats"; }

# One untimed update of a package that warms the caches and checks what it installed; its
# peak memory lands in ROOT/NAME.peak. Then one untimed baseline run.
check_run() {
  local name="$1" root="$2" kind="$3" run="$2/run" installed
  rm -f "$root/$name.peak"
  if [[ -f "$peak_library" ]]; then
    run_update "$name" "$root" "$root/$name.peak"
  else
    run_update "$name" "$root"
  fi
  case "$kind" in
    deep)
      installed=$(find "$run/partition" -path '*/LEAF_0*/FILE_*' -type f | wc -l)
      ((installed == 2000)) ||
        { echo "deep: the update installed $installed of 2,000 files" >&2; exit 1; } ;;
    big)
      sha256sum <"$run/partition/IMAGE.BIN" | cmp -s - "$root/$name.sha256" ||
        { echo "$name: the partition's file differs from the package's" >&2; exit 1; } ;;
  esac
  rm -rf "$run"
  run_baseline "$name" "$root"
  rm -rf "$run"
}
# The program's own peak in KB (ProgramHWM: the process's less the stand-in's blocks, which are
# a test double's), and the whole process's (VmHWM, the stand-in's name index included).
peak_kb() { awk '$1 == "ProgramHWM:" { if ($2 > m) m = $2 } END { print m + 0 }' "$1"; }
process_peak_kb() { awk '$1 == "VmHWM:" { if ($2 > m) m = $2 } END { print m + 0 }' "$1"; }

# ---- Judging --------------------------------------------------------------------------------

le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
fixed3() { awk -v x="$1" 'BEGIN { printf "%.3f", x }'; }
ns_ms() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1000000 }'; }

# judge NAME ROOT TARGET: rounds from --min-rounds, four more at a time up to --max-rounds,
# until the interval of the median CPU ratio is within the precision; sets rounds, ratio, low,
# high, update_us, base_us, wall_update_ns, wall_base_ns and verdict.
judge() {
  local name="$1" root="$2" target="$3" file="$2/$1.rounds" half more
  rm -f "$file"
  more_rounds "$name" "$root" "$min_rounds"
  while :; do
    read -r rounds ratio low high half update_us base_us <<<"$(round_stats "$file" 1 2)"
    if le "$half" "$precision" || ((rounds >= max_rounds)); then break; fi
    more=$((max_rounds - rounds))
    ((more <= batch)) || more=$batch
    more_rounds "$name" "$root" "$more"
  done
  read -r _ _ _ _ _ wall_update_ns wall_base_ns <<<"$(round_stats "$file" 3 4)"
  if ! le "$half" "$precision"; then
    verdict="not judged"
  elif le "$ratio" "$(awk -v t="$target" -v p="$precision" 'BEGIN { print t + p }')"; then
    verdict="meets"
  else
    verdict="misses"; status=1
  fi
}

# ---- The quick form for CTest -------------------------------------------------------------

if [[ "$mode" == smoke ]]; then
  make_package smoke small "$smoke_files"
  check_run smoke "$work" small
  more_rounds smoke "$work" 3
  read -r _ ratio _ _ _ update_us base_us <<<"$(round_stats "$work/smoke.rounds" 1 2)"
  echo "smoke: $smoke_files files of 4 KB, 3 rounds: CPU update $(ms "$update_us") ms," \
    "baseline $(ms "$base_us") ms, ratio $ratio"
  le "$ratio" "$smoke_limit" ||
    { echo "the update takes more than $smoke_limit times the baseline's CPU time" >&2; exit 1; }
  exit 0
fi

# ---- The guards -----------------------------------------------------------------------------
# Exact figures of one run each, for changes below the timing's noise: the system calls of
# the update's and the baseline's process trees (strace -f -c) and the instructions the
# program itself runs, the stand-in library loaded in it included (callgrind, archive tool not
# followed), each per file of the package. bench/README.md holds the recorded figures.

guard_packages="e d f w deep"
readme="$repo/bench/README.md"
begin_marker="<!-- guard figures: begin -->"
end_marker="<!-- guard figures: end -->"

# The recorded figure of package P in column C (1 calls, 2 instructions), empty when none.
recorded() {
  awk -F'|' -v p="$1" -v c="$(($2 + 2))" -v b="$begin_marker" -v e="$end_marker" '
    $0 == b { inside = 1; next }
    $0 == e { inside = 0 }
    inside { k = $2; gsub(/ /, "", k); if (k == p) { v = $c; gsub(/[ ,]/, "", v); print v } }
  ' "$readme"
}

# The change of FIGURE against RECORDED, and "rose" past 2 %: "CHANGE-% ok|rose|-".
compare() {
  [[ -n "$2" ]] || { echo "- -"; return; }
  awk -v n="$1" -v r="$2" 'BEGIN {
    printf "%+.1f%% %s", (n / r - 1) * 100, (n > r * 1.02) ? "rose" : "ok" }'
}

# The calls in the total line of an strace -c summary.
traced_calls() { awk '$NF == "total" { print $4 }' "$1"; }

run_guards() {
  local p label files kind count target package run="$work/run" calls base_calls ir
  local update_per base_per ir_per change_c flag_c change_i flag_i below
  local table=()
  echo "guards: one run each, per file of the package; recorded figures from bench/README.md," \
    "a rise of more than 2 % fails"
  printf '%-30s %10s %10s %8s %10s %13s  %12s %12s %8s\n' package "calls" recorded change \
    baseline "<= baseline" instructions recorded change
  for p in $guard_packages; do
    IFS='|' read -r label files kind count target <<<"$(describe "$p")"
    make_package "$p" "$kind" "$count"
    package="$work/$p"
    fresh_run "$work"
    (cd "$package" && VALD_ROOT="$run/partition" TEMP="$run/temp" VLUPDATE_STATE_DIR="$run/state" \
      strace -f -c -o "$work/trace.update" "$program" -s "$package" -VorLink_Setup \
      </dev/null >/dev/null) || { echo "traced update of $p failed" >&2; exit 1; }
    fresh_run "$work"
    (cd "$run/baseline" && strace -f -c -o "$work/trace.base" sh -c \
      '"$1" -qq -d ./expanded "$2" && cp -r expanded copy && rm -rf expanded' \
      sh "$package/unzip.exe" "$package/eVL_VALD.zip") ||
      { echo "traced baseline of $p failed" >&2; exit 1; }
    fresh_run "$work"
    (cd "$package" && VALD_ROOT="$run/partition" TEMP="$run/temp" VLUPDATE_STATE_DIR="$run/state" \
      valgrind -q --tool=callgrind --trace-children=no \
      --callgrind-out-file="$work/callgrind.out" "$program" -s "$package" -VorLink_Setup \
      </dev/null >/dev/null) || { echo "callgrind run of $p failed" >&2; exit 1; }
    rm -rf "$run"
    calls=$(traced_calls "$work/trace.update")
    base_calls=$(traced_calls "$work/trace.base")
    ir=$(awk '$1 == "summary:" || $1 == "totals:" { print $2; exit }' "$work/callgrind.out")
    update_per=$(awk -v c="$calls" -v n="$files" 'BEGIN { printf "%.2f", c / n }')
    base_per=$(awk -v c="$base_calls" -v n="$files" 'BEGIN { printf "%.2f", c / n }')
    ir_per=$(awk -v c="$ir" -v n="$files" 'BEGIN { printf "%.0f", c / n }')
    read -r change_c flag_c <<<"$(compare "$update_per" "$(recorded "$p" 1)")"
    read -r change_i flag_i <<<"$(compare "$ir_per" "$(recorded "$p" 2)")"
    if [[ "$p" == f ]]; then
      below="(no target)"
    elif le "$update_per" "$base_per"; then
      below="meets"
    else
      below="misses"; status=1
    fi
    [[ "$mode" == record ]] || [[ "$flag_c" != rose && "$flag_i" != rose ]] || status=1
    [[ "$flag_c" != rose ]] || change_c+=" ROSE"
    [[ "$flag_i" != rose ]] || change_i+=" ROSE"
    printf '%-30s %10s %10s %8s %10s %13s  %12s %12s %8s\n' "$label" "$update_per" \
      "$(recorded "$p" 1)" "$change_c" "$base_per" "$below" "$ir_per" "$(recorded "$p" 2)" \
      "$change_i"
    table+=("| $p | $update_per | $ir_per |")
  done
  if [[ "$mode" == record ]]; then
    {
      awk -v b="$begin_marker" '{ print } $0 == b { exit }' "$readme"
      echo "| package | system calls per file | instructions per file |"
      echo "|---|---:|---:|"
      printf '%s\n' "${table[@]}"
      awk -v e="$end_marker" '$0 == e { on = 1 } on { print }' "$readme"
    } >"$work/README.md"
    grep -qxF "$end_marker" "$work/README.md" ||
      { echo "bench/README.md lacks the guard figures' markers" >&2; exit 1; }
    cp "$work/README.md" "$readme"
    echo "recorded in bench/README.md"
  fi
}

if [[ "$mode" == guards || "$mode" == record ]]; then
  run_guards
  exit "$status"
fi

# ---- The packages -----------------------------------------------------------------------------

echo "vlupdate update benchmark: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
  "in $work"
row='%-30s %6s %7s %-15s %7s %-11s %10s %8s %10s %8s\n'
if [[ -n "$packages" ]]; then
  echo "CPU time (user + system of each arm's process tree), update against baseline in" \
    "alternating rounds:"
  echo "the median of the per-round ratios and its bootstrap 95 % interval, rounds from" \
    "$min_rounds up to $max_rounds until that is within +-$precision"
  # shellcheck disable=SC2059
  printf "$row" package rounds ratio "(95 % interval)" target verdict "CPU ms upd" base \
    "wall upd" base
fi
declare -A peaks
disk_lines=()
for p in $packages; do
  IFS='|' read -r label files kind count target <<<"$(describe "$p")"
  root="$work"
  note=""
  if [[ "$p" == big5g ]]; then
    # About 15 GiB at once: the package, the staged tree and the partition; on tmpfs that is
    # memory, which the machine's other work needs too.
    room=$(df -B1 --output=avail "$work" | tail -1)
    if [[ "$(df --output=fstype "$work" | tail -1)" == tmpfs ]]; then
      available=$(($(awk '$1 == "MemAvailable:" { print $2 }' /proc/meminfo) * 1024))
      ((available >= room)) || room=$available
    fi
    if ((room < 17 * 1024 * 1024 * 1024)); then
      disk_work; root="$disk"; note="  (on disk: less than 17 GiB free in $memory_root)"
    fi
  fi
  make_package "$p" "$kind" "$count" "$root"
  if [[ "$p" == big5g ]]; then
    unzip -Zv "$root/$p/eVL_VALD.zip" IMAGE.BIN | grep -q "PKWARE 64-bit sizes" ||
      { echo "big5g: the archive is not zip64" >&2; exit 1; }
  fi
  check_run "$p" "$root" "$kind"
  peaks[$p]=$(peak_kb "$root/$p.peak")
  judge "$p" "$root" "$target"
  # shellcheck disable=SC2059
  printf "$row" "$label" "$rounds" "$(fixed3 "$ratio")" "($(fixed3 "$low")-$(fixed3 "$high"))" \
    "<= $target" "$verdict" \
    "$(ms "$update_us")" "$(ms "$base_us")" "$(ns_ms "$wall_update_ns")" \
    "$(ns_ms "$wall_base_ns")"
  [[ -z "$note" ]] || echo "$note"
  if ((disk_rounds > 0)) && [[ "$p" != big5g ]]; then
    disk_work
    make_package "$p" "$kind" "$count" "$disk"
    check_run "$p" "$disk" "$kind"
    more_rounds "$p" "$disk" "$disk_rounds"
    read -r _ wall_ratio _ _ _ wall_update_ns wall_base_ns \
      <<<"$(round_stats "$disk/$p.rounds" 3 4)"
    disk_lines+=("$(printf '%-30s %10s %10s %8s' "$label" "$(ns_ms "$wall_update_ns")" \
      "$(ns_ms "$wall_base_ns")" "$wall_ratio")")
    rm -rf "${disk:?}/$p"
  fi
  [[ "$p" != big5g ]] || rm -rf "${root:?}/$p"
done
if ((${#disk_lines[@]})); then
  echo "wall time on disk (for information; $disk_rounds alternating rounds in" \
    "${BENCH_DISKDIR:-/var/tmp}; median of the per-round ratios):"
  printf '%-30s %10s %10s %8s\n' package "update ms" "baseline" ratio
  printf '%s\n' "${disk_lines[@]}"
fi

# ---- Memory and time per file ---------------------------------------------------------------

if [[ -n "$scaling" ]]; then
  echo "time per file and peak memory: files of 1 KB in 100 directories, $scaling_rounds" \
    "alternating rounds each (medians), the peak of one run"
  printf '%-10s %12s %12s %14s %12s %12s\n' files "CPU ms upd" "us per file" \
    "CPU ms base" "us per file" "program peak KB"
  first_n="" first_per="" first_peak="" last_n="" last_per="" last_peak=""
  for n in $scaling; do
    make_package "s$n" tiny "$n"
    check_run "s$n" "$work" tiny
    more_rounds "s$n" "$work" "$scaling_rounds"
    read -r _ _ _ _ _ update_us base_us <<<"$(round_stats "$work/s$n.rounds" 1 2)"
    per=$(awk -v t="$update_us" -v n="$n" 'BEGIN { printf "%.2f", t / n }')
    peak=$(peak_kb "$work/s$n.peak")
    printf '%-10s %12s %12s %14s %12s %12s %s\n' "$n" "$(ms "$update_us")" "$per" \
      "$(ms "$base_us")" "$(awk -v t="$base_us" -v n="$n" 'BEGIN { printf "%.2f", t / n }')" \
      "$peak" "(process $(process_peak_kb "$work/s$n.peak") KB)"
    [[ -n "$first_n" ]] || { first_n=$n first_per=$per first_peak=$peak; }
    last_n=$n last_per=$per last_peak=$peak
    rm -rf "${work:?}/s$n"
  done
  echo "update CPU time per file, $last_n files against $first_n:" \
    "$(awk -v a="$last_per" -v b="$first_per" 'BEGIN { printf "%.2f", a / b }') (flat asked)"
  if ((last_n > first_n)); then
    per_entry=$(awk -v a="$last_peak" -v b="$first_peak" -v n="$last_n" -v m="$first_n" \
      'BEGIN { printf "%.1f", (a - b) * 1024 / (n - m) }')
    memory_verdict="not judged (the target is at 200,000 entries)"
    if ((last_n == 200000)); then
      if ((last_peak <= 8192)) && le "$per_entry" 16; then
        memory_verdict="meets"
      else
        memory_verdict="misses"; status=1
      fi
    fi
    echo "peak memory: $first_peak KB at $first_n entries, $last_peak KB at $last_n," \
      "$per_entry bytes per entry between them (target: at most 8 MB at 200,000 and 16 bytes" \
      "per entry): $memory_verdict"
  fi
fi
large="${peaks[f]:-not run} KB"
[[ -n "${peaks[f]:-}" ]] || large="not run (--packages f)"
huge="${peaks[big5g]:-} KB"
[[ -n "${peaks[big5g]:-}" ]] || huge="not run (--packages big5g)"
echo "peak memory of large files: 128 MB $large, 5 GiB $huge (flat asked)"

# ---- The guards -----------------------------------------------------------------------------

if [[ "$mode" != no-guards ]]; then
  if command -v strace >/dev/null && command -v valgrind >/dev/null; then
    run_guards
  else
    echo "guards: not run (strace and valgrind needed)"
  fi
fi

# ---- The Windows build under Wine -------------------------------------------------------------
# Judged by wall time: Wine hands the program's children to init, so their CPU time cannot be
# counted. Its update alternates with the same work by hand under Wine: in a fresh directory
# one `wine cmd /c` expands the archive with the Windows UnZip, copies the tree to a partition
# directory with `xcopy /e /i /q /y` and removes the expanded tree with `rmdir /s /q`.

winpath() { local path="${1//\//\\}"; echo "Z:$path"; }

# The Windows update of package NAME (its own package directory with the Windows tool).
run_windows_update() {
  local name="$1" package="$work/$1.win" run="$work/run" code=0
  if [[ ! -d "$package" ]]; then
    mkdir -p "$package" && ln "$work/$name/eVL_VALD.zip" "$package/eVL_VALD.zip"
    cp "$windows_unzip" "$package/unzip.exe"
  fi
  fresh_run "$work"
  (cd "$package" && VALD_ROOT="$(winpath "$run/partition")" TEMP="$(winpath "$run/temp")" \
    VLUPDATE_STATE_DIR="$(winpath "$run/state")" exec "$timer" "$run/arm" \
    wine "$windows/bin/vlupdate.exe" -s "$(winpath "$package")" -VorLink_Setup \
    </dev/null >/dev/null 2>"$run/stderr") || code=$?
  # Wine's notes (a volume without a label) go to the error output: shown only on failure.
  ((code == 0)) && [[ -f "$run/partition/valdconf.ini" ]] || {
    cat "$run/stderr" >&2
    echo "Windows update of $name ended with code $code" >&2; exit 1
  }
  read_arm "$run/arm"
}

run_windows_baseline() {
  local name="$1" source run="$work/run" code=0 steps
  source="$(winpath "$work/$name.win")"
  steps="$source\\unzip.exe -qq -d .\\expanded $source\\eVL_VALD.zip"
  steps+=" && xcopy /e /i /q /y expanded partition && rmdir /s /q expanded"
  fresh_run "$work"
  (cd "$run/baseline" && exec "$timer" "$run/arm" wine cmd /c "$steps" \
    </dev/null >/dev/null 2>&1) || code=$?
  ((code == 0)) && [[ -d "$run/baseline/partition" && ! -e "$run/baseline/expanded" ]] ||
    { echo "Windows baseline of $name ended with code $code" >&2; exit 1; }
  read_arm "$run/arm"
}

if [[ -n "$windows" ]]; then
  echo "the Windows build under Wine: wall time, $windows_rounds alternating rounds against" \
    "the same work by hand under Wine; median of the per-round ratios"
  printf '%-30s %10s %10s %8s %-15s %7s %s\n' package "update ms" baseline ratio \
    "(95 % interval)" target verdict
  declare -A windows_update_ms
  for windows_package in "x10k|10,000 x 4 KB|small|10000|0.40" "xf|one 128 MB file|big|128|0.85" \
    "x2k|2,000 x 4 KB|small|2000|-"; do
    IFS='|' read -r name label kind count target <<<"$windows_package"
    make_package "$name" "$kind" "$count"
    run_windows_update "$name"  # untimed: warms Wine and the caches
    run_windows_baseline "$name"
    rm -f "$work/$name.wrounds"
    for ((round = 0; round < windows_rounds; round++)); do
      if ((round % 2 == 0)); then
        run_windows_update "$name"; u_wall=$arm_wall
        run_windows_baseline "$name"; b_wall=$arm_wall
      else
        run_windows_baseline "$name"; b_wall=$arm_wall
        run_windows_update "$name"; u_wall=$arm_wall
      fi
      echo "$u_wall $b_wall" >>"$work/$name.wrounds"
      rm -rf "$work/run"
    done
    read -r _ ratio low high _ wall_update_ns wall_base_ns \
      <<<"$(round_stats "$work/$name.wrounds" 1 2)"
    windows_update_ms[$name]=$(ns_ms "$wall_update_ns")
    if [[ "$target" == - ]]; then
      verdict="(information)"
    elif le "$ratio" "$target"; then
      verdict="meets"
    else
      verdict="misses"; status=1
    fi
    printf '%-30s %10s %10s %8s %-15s %7s %s\n' "$label" "${windows_update_ms[$name]}" \
      "$(ns_ms "$wall_base_ns")" "$ratio" "($low-$high)" "<= $target" "$verdict"
    rm -rf "${work:?}/$name" "${work:?}/$name.win"
  done
  awk -v a="${windows_update_ms[x2k]}" -v b="${windows_update_ms[x10k]}" 'BEGIN {
    printf "update wall time per file under Wine: %.1f us at 2,000 files, %.1f us at 10,000;", \
      a * 1000 / 2000, b * 1000 / 10000
    printf " 10,000 against 2,000: %.2f (flat asked)\n", (b / 10000) / (a / 2000) }'
fi
exit "$status"
