#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing both targets, builds
# the Windows archive tool and prepares the Wine prefix. Safe to run again: present pieces are
# kept. Installing takes root; without it, the script says what is missing and what to run as
# root, and goes on with what is there.
# Usage: scripts/setup.sh [native]   (native: only what the native build needs)
#        scripts/setup.sh missing    (prints the parts that lack packages: native, windows, fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

scope="${1:-all}"
native_packages=(cmake ninja-build g++ make googletest zip unzip strace valgrind clang-format)
# binutils-mingw-w64-i686 holds the resource compiler (windres); osslsigncode signs a release
# and openssl makes the release test's throw-away certificate.
windows_packages=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 wine64 dpkg-dev
  osslsigncode openssl)
# The libFuzzer targets: clang and its runtime libraries (libFuzzer, the sanitizers).
fuzz_packages=(clang libclang-rt-14-dev)

# Prints those of the packages given that are not installed, one a line.
missing_of() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      echo "$package"
  done
}
mapfile -t native_missing < <(missing_of "${native_packages[@]}")
mapfile -t windows_missing < <(missing_of "${windows_packages[@]}")
mapfile -t fuzz_missing < <(missing_of "${fuzz_packages[@]}")
# The Windows archive tool is built from Debian's source package, which apt fetches as root.
unzip_tool=third_party/unzip-win32/unzip.exe

if [[ "$scope" == missing ]]; then
  if ((${#native_missing[@]})); then echo native; fi
  if ((${#windows_missing[@]})) || [[ ! -f "$unzip_tool" && $EUID -ne 0 ]]; then echo windows; fi
  if ((${#fuzz_missing[@]})); then echo fuzz; fi
  exit 0
fi

missing=("${native_missing[@]}")
if [[ "$scope" != native ]]; then missing+=("${windows_missing[@]}" "${fuzz_missing[@]}"); fi

windows_ready=yes
if [[ "$scope" == native ]] || ((${#windows_missing[@]})); then windows_ready=; fi

if ((EUID != 0)); then
  if ((${#missing[@]})) || [[ $windows_ready && ! -f "$unzip_tool" ]]; then
    {
      echo "setup: not root, so nothing is installed. Missing here:"
      if ((${#native_missing[@]})); then
        echo "  for the native build and tests: ${native_missing[*]}"
      fi
      if [[ "$scope" != native ]] && ((${#windows_missing[@]})); then
        echo "  for the Windows target (MinGW, Wine) and the release: ${windows_missing[*]}"
      fi
      if [[ "$scope" != native ]] && ((${#fuzz_missing[@]})); then
        echo "  for the fuzz targets: ${fuzz_missing[*]}"
      fi
      if [[ $windows_ready && ! -f "$unzip_tool" ]]; then
        echo "  for the Windows target: $unzip_tool, built from Debian's source package"
      fi
      echo "setup: apt-get installs packages (and adds the i386 architecture for Wine) only as"
      echo "root: run 'sudo scripts/setup.sh' once, then this again as yourself."
    } >&2
    if ((${#native_missing[@]})); then
      echo "setup: without the native packages nothing can be built; stopping." >&2
      exit 1
    fi
    windows_ready=
  fi
elif ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ "$scope" != native ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
  if [[ "$scope" != native ]]; then windows_ready=yes; fi
fi

if [[ $windows_ready ]]; then
  scripts/build-windows-unzip.sh
  # The first start of Wine makes its prefix; make it once, before any test needs it. Without
  # it every case under Wine would fail, each on its own: say so once and stop.
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
  prefix="${WINEPREFIX:-$HOME/.wine}"
  wineboot_log="$(mktemp)"
  trap 'rm -f "$wineboot_log"' EXIT
  # The server writes the registry files when it ends: wait for it before looking at them. A
  # prefix that has them already is kept as it is, so a server that stays (one a test made
  # persistent) is never waited for; the wait has a bound all the same.
  booted=yes
  if [[ ! -f "$prefix/system.reg" ]]; then
    wineboot -i </dev/null >"$wineboot_log" 2>&1 || booted=
    timeout 300 wineserver -w || true
  fi
  if [[ ! $booted || ! -f "$prefix/system.reg" ]]; then
    {
      echo "setup: Wine could not make its prefix $prefix ('wineboot -i' failed), so no case"
      echo "under Wine could run. Its last words:"
      tail -n 5 "$wineboot_log" | sed 's/^/  /'
    } >&2
    exit 1
  fi
fi
