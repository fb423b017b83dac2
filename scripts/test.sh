#!/usr/bin/env bash
# Builds both targets on a fresh machine and runs every test: the formatting of every source,
# the native suite (unit and end-to-end), the end-to-end suite against the Windows build under
# Wine, the Windows unit tests under Wine, the native suite once more with AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded run of each libFuzzer target over its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="

# The style holds without memory: every source as the project's .clang-format writes it.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

for preset in windows native native-sanitize fuzz; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -- -k 0
done

status=0
ctest --preset windows || status=1
ctest --preset native || status=1
ctest --preset native-wine || status=1
# The native-sanitize preset makes a sanitizer report end a program with code 66, which no
# program of the system uses, so a report in a program a test starts is never taken for code 1.
ctest --preset native-sanitize || status=1
ctest --preset fuzz || status=1
wineserver -k 2>/dev/null || true
exit $status
