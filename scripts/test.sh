#!/usr/bin/env bash
# Builds both targets on a fresh machine and runs every test: the formatting of every source,
# the quick suite (the native unit and end-to-end cases, the Windows unit tests and the
# end-to-end cases against the Windows build under Wine), the sweeps on both targets, the native
# suite once more with AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded run of
# each libFuzzer target over its seed corpus. Without root, on a machine that lacks the
# Windows tools or clang (scripts/setup.sh says what to install), it runs what it can.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="

# What setup.sh could not install leaves its part out, each with one line; as root (CI), where
# setup.sh installs everything, a part left out fails the run instead.
with_windows=yes
with_fuzz=yes
while IFS= read -r part; do
  if ((EUID == 0)) || [[ -n ${CI:-} ]]; then
    echo "test.sh: $part is missing after scripts/setup.sh; every part must run here" >&2
    exit 1
  fi
  case "$part" in
    windows)
      with_windows=
      echo "test.sh: the Windows target is left out: MinGW or Wine is missing" \
        "(sudo scripts/setup.sh installs them); the native suites run alone" >&2
      ;;
    fuzz)
      with_fuzz=
      echo "test.sh: the fuzz targets are left out: clang or its libFuzzer runtime is missing" \
        "(sudo scripts/setup.sh installs them)" >&2
      ;;
  esac
done < <(scripts/setup.sh missing)

# The style holds without memory: every source as the project's .clang-format writes it.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

# The layers sit below the driver that calls them: no source outside src/driver/ includes one of
# its headers (the run record is src/run_context.h, where every layer sees it).
if git grep --untracked -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](\.\./)*driver/' \
  -- src ':!src/driver'; then
  echo "test.sh: the files above, outside src/driver/, include a header of src/driver/" >&2
  exit 1
fi
# The seam sits below everything: src/platform/ includes nothing of the program but its own
# headers, and src/common/ (the helpers over the seam) nothing but the seam and its own.
project_include='#[[:space:]]*include[[:space:]]*"(\.\./)*'
if git grep --untracked -nE "^[[:space:]]*${project_include}[a-z_]+/" -- src/platform |
  grep -vE "${project_include}platform/"; then
  echo "test.sh: the lines above, in src/platform/, include a header of a layer above the seam" >&2
  exit 1
fi
if git grep --untracked -nE "^[[:space:]]*${project_include}[a-z_]+/" -- src/common |
  grep -vE "${project_include}(platform|common)/"; then
  echo "test.sh: the lines above, in src/common/, include a header of a layer above it" >&2
  exit 1
fi

for preset in ${with_windows:+windows} native; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -- -k 0
done

# Each suite runs whatever an earlier one gave; the names of the failed tests are repeated at
# the very end, where a log cut to its last lines still shows them.
failures=""

# Parallel cases fit the machine: as many as it has cores (at least two), never more than the
# preset's own count. A case under Wine spends much of its time waiting on Wine's servers, but
# a machine of two cores running eight of them, and the sanitizer suite beside them, turns
# waits into time-outs. Each case under Wine takes a prefix of the pool, so the pool in use is
# never larger than the job count.
cores=$(nproc)
jobs_for() { local most=$1; echo $((cores < 2 ? 2 : cores < most ? cores : most)); }

# Whether every case that failed in the last run of the suite in $1 failed as "wineserver lost":
# Wine ended the case's processes when its server went, which no product fault can cause.
only_wine_servers_lost() {
  local temporary="$1/Testing/Temporary" name
  [[ -s "$temporary/LastTestsFailed.log" ]] || return 1
  while IFS= read -r name; do
    name="${name#*:}"
    awk -v name="$name" '
      index($0, " Testing: " name) && substr($0, index($0, " Testing: ") + 10) == name { inside = 1 }
      inside && index($0, "wineserver lost") { found = 1 }
      inside && index($0, "\"" name "\" end time") == 1 { inside = 0 }
      END { exit found ? 0 : 1 }' "$temporary/LastTest.log" || return 1
  done <"$temporary/LastTestsFailed.log"
}

run_suite() {
  local preset=$1 build_dir=$2 jobs=$3
  rm -f "$build_dir/Testing/Temporary/LastTestsFailed.log"
  if ! ctest --preset "$preset" -j "$jobs" &&
    ! { only_wine_servers_lost "$build_dir" &&
      echo "test.sh: every failed case of $preset lost its Wine server; those cases once more" &&
      ctest --preset "$preset" -j "$jobs" --rerun-failed; }; then
    failures+="Suite $preset failed:"$'\n'
    failures+="$(cat "$build_dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null ||
      echo "(no list of failed tests)")"$'\n'
  fi
}

# The sanitizer and fuzz builds and their suites need no Wine. On a machine of eight cores or
# more they go alongside the suites under Wine, whose cases spend much of their time waiting on
# Wine's servers, and their log comes after the others'; on a smaller one they come after, so
# that the two never share two cores.
native_log="$(mktemp)"
native_failures="$(mktemp)"
trap 'rm -f "$native_log" "$native_failures"' EXIT
native_suites() {
  for preset in native-sanitize ${with_fuzz:+fuzz}; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -- -k 0
  done
  # The native-sanitize preset makes a sanitizer report end a program with code 66, which no
  # program of the system uses, so a report in a program a test starts is never taken for 1.
  run_suite native-sanitize build/native-sanitize "$(jobs_for 8)"
  if [[ $with_fuzz ]]; then run_suite fuzz build/fuzz "$(jobs_for 8)"; fi
  printf '%s' "$failures" >"$native_failures"
}
alongside=$((cores >= 8))
if ((alongside)); then
  native_suites >"$native_log" 2>&1 &
  native_job=$!
fi

if [[ $with_windows ]]; then
  run_suite quick build/native "$(jobs_for 8)"
  run_suite sweeps build/native "$(jobs_for 12)"
else
  # Every native case, the sweeps included.
  run_suite native build/native "$(jobs_for 8)"
fi
native_status=0
if ((alongside)); then
  wait "$native_job" || native_status=$?
else
  (native_suites) >"$native_log" 2>&1 || native_status=$?
fi
cat "$native_log"
failures+="$(cat "$native_failures")"
if ((native_status != 0)); then
  failures+="The sanitizer or fuzz build failed (code $native_status)."$'\n'
fi
# The servers of the test cases' own Wine prefixes, should a suite have been cut short; the
# default prefix's server is left alone (another run on the machine may use it).
if [[ $with_windows ]]; then
  VLUPDATE_WINE_PREFIXES="$PWD/build/native/wine-prefixes" scripts/wine-prefix.sh stop
fi
if [[ -z $failures ]]; then
  echo "Every suite passed."
  exit 0
fi
printf '%s' "$failures"
exit 1
