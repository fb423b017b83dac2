#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing both targets, builds
# the Windows archive tool and prepares the Wine prefix. Safe to run again: present pieces are
# kept. Usage: scripts/setup.sh [native]   (native: only what the native build needs)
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

missing=()
want=("${native_packages[@]}")
if [[ "$scope" != native ]]; then want+=("${windows_packages[@]}" "${fuzz_packages[@]}"); fi
for package in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ "$scope" != native ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

if [[ "$scope" != native ]]; then
  scripts/build-windows-unzip.sh
  # The first start of Wine makes its prefix; make it once, before any test needs it.
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w || true
fi
