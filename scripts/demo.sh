#!/usr/bin/env bash
# The demonstration: builds the program, makes a package (an archive with a few directories and
# files and a configuration file with a version) and an emulated partition that holds an older
# version and a network file of its own, runs an interactive update in this terminal, and then
# shows what the partition holds.
# Usage: scripts/demo.sh [--windows]
#   --windows: the same with the Windows build under Wine and the Windows UnZip as the
#   package's archive tool (the product's real form; the first set-up takes a few minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

target=native
case "${1:-}" in
  "") ;;
  --windows) target=windows ;;
  *) echo "usage: scripts/demo.sh [--windows]" >&2; exit 2 ;;
esac

if [[ "$target" == windows ]]; then
  scripts/setup.sh
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
  build="$repo/build/demo-windows"
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVLUPDATE_TESTS=OFF >/dev/null
  cmake --build "$build" --target vlupdate QvVald >/dev/null
  archive_tool="$repo/third_party/unzip-win32/unzip.exe"
else
  scripts/setup.sh native
  build="$repo/build/demo"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLUPDATE_TESTS=OFF >/dev/null
  cmake --build "$build" >/dev/null
  archive_tool="$(command -v unzip)"
fi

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
cp "$archive_tool" "$demo/package/unzip.exe"

# The partition: system files, an older version, and its own network settings.
: >"$demo/partition/IO.SYS"
: >"$demo/partition/MSDOS.SYS"
printf '[VorLink]\r\nVersion=1.4.2\r\n[Valdconf]\r\ntimeout=10\r\nUse_Net=NO\r\n' \
  >"$demo/partition/valdconf.ini"
printf '[Network]\r\nDHCP=NO\r\nAddress=10.1.2.3\r\n' >"$demo/partition/network.ini"
printf 'old diagnostics\n' >"$demo/partition/DIAG/DIAG.EXE"

status=0
if [[ "$target" == windows ]]; then
  # Paths as the Windows program names them; Wine gives it the TEMP of its own prefix.
  windows_path() { local path="Z:$1"; echo "${path//\//\\}"; }
  echo "== Running: wine vlupdate.exe $(windows_path "$demo/package") -VorLink_Setup" \
    "  (press a key, then answer Y)"
  run() { (cd "$demo/package" && VALD_ROOT="$(windows_path "$demo/partition")" \
    wine "$build/bin/vlupdate.exe" "$(windows_path "$demo/package")" -VorLink_Setup) ||
    status=$?; }
else
  echo "== Running: vlupdate $demo/package -VorLink_Setup   (press a key, then answer Y)"
  run() { (cd "$demo/package" && VALD_ROOT="$demo/partition" TEMP="$demo" \
    "$build/bin/vlupdate" "$demo/package" -VorLink_Setup) || status=$?; }
fi
if [[ -t 0 ]]; then run; else printf 'y\n' | run; fi
echo
echo "== Exit code: $status"
echo "== The partition now holds:"
(cd "$demo/partition" && find . -mindepth 1 | sort | sed 's|^\./|  |')
echo "== valdconf.ini:"; sed 's/\r$//; s/^/  /' "$demo/partition/valdconf.ini"
echo "== network.ini (the partition's own, kept):"; sed 's/\r$//; s/^/  /' "$demo/partition/network.ini"
