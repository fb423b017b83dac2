#!/usr/bin/env bash
# The demonstration: builds the native program, makes a package (an archive with a few
# directories and files and a configuration file with a version) and an emulated partition
# that holds an older version and a network file of its own, runs an interactive update in
# this terminal, and then shows what the partition holds.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

scripts/setup.sh native
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLUPDATE_TESTS=OFF >/dev/null
cmake --build build/demo >/dev/null

demo="$repo/demo"
rm -rf "$demo"
mkdir -p "$demo/tree/DIAG/HELP" "$demo/tree/TOOLS" "$demo/package" "$demo/partition/DIAG"

# The package: the archive, and the archive tool beside it.
printf '[VorLink]\r\nVersion=2.1.0\r\n[Valdconf]\r\ntimeout=30\r\n' >"$demo/tree/valdconf.ini"
printf 'diagnostics %s\n' "$(seq 1 3000)" >"$demo/tree/DIAG/DIAG.EXE"
printf 'How to run the diagnostics.\n' >"$demo/tree/DIAG/HELP/README.TXT"
printf 'memory test\n' >"$demo/tree/TOOLS/MEMTEST.EXE"
printf '[Network]\r\nDHCP=YES\r\n' >"$demo/tree/network.ini"
(cd "$demo/tree" && zip -qr "$demo/package/eVL_VALD.zip" .)
cp "$(command -v unzip)" "$demo/package/unzip.exe"

# The partition: system files, an older version, and its own network settings.
: >"$demo/partition/IO.SYS"
: >"$demo/partition/MSDOS.SYS"
printf '[VorLink]\r\nVersion=1.4.2\r\n[Valdconf]\r\ntimeout=10\r\nUse_Net=NO\r\n' \
  >"$demo/partition/valdconf.ini"
printf '[Network]\r\nDHCP=NO\r\nAddress=10.1.2.3\r\n' >"$demo/partition/network.ini"
printf 'old diagnostics\n' >"$demo/partition/DIAG/DIAG.EXE"

echo "== Running: vlupdate $demo/package -VorLink_Setup   (press a key, then answer Y)"
status=0
run() { (cd "$demo/package" && VALD_ROOT="$demo/partition" TEMP="$demo" \
  "$repo/build/demo/bin/vlupdate" "$demo/package" -VorLink_Setup) || status=$?; }
if [[ -t 0 ]]; then run; else printf 'y\n' | run; fi
echo
echo "== Exit code: $status"
echo "== The partition now holds:"
(cd "$demo/partition" && find . -mindepth 1 | sort | sed 's|^\./|  |')
echo "== valdconf.ini:"; sed 's/\r$//; s/^/  /' "$demo/partition/valdconf.ini"
echo "== network.ini (the partition's own, kept):"; sed 's/\r$//; s/^/  /' "$demo/partition/network.ini"
