#!/usr/bin/env bash
# The release: builds the Windows program in release form and writes
# dist/vlupdate-<version>-win32.zip with vlupdate.exe, the README and SHA256SUMS (of the other
# two). With a code-signing certificate and its key given by settings, vlupdate.exe is signed
# with Authenticode first (osslsigncode; no timestamp, so the signature needs no network):
#   VLUPDATE_SIGN_CERT       the certificate (PEM, or DER), with its chain if any
#   VLUPDATE_SIGN_KEY        its private key (PEM, or DER); never kept in the repository
#   VLUPDATE_SIGN_PASS_FILE  optional: a file holding the key's password
# Without them the release is unsigned and says so in one line.
# Usage: scripts/release.sh [--build-dir DIR] [--dist DIR]
#   (defaults build/release-win32 and dist; the archive is DIR/vlupdate-<version>-win32.zip)
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

build="build/release-win32"
dist="dist"
while (($#)); do
  case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    --dist) dist="$2"; shift 2 ;;
    *) echo "release: unknown argument: $1" >&2; exit 2 ;;
  esac
done
[[ "$build" == /* ]] || build="$repo/$build"
[[ "$dist" == /* ]] || dist="$repo/$dist"

cert="${VLUPDATE_SIGN_CERT:-}"
key="${VLUPDATE_SIGN_KEY:-}"
if [[ -n "$cert" || -n "$key" ]]; then
  [[ -f "$cert" && -f "$key" ]] ||
    { echo "release: VLUPDATE_SIGN_CERT and VLUPDATE_SIGN_KEY must both name files" >&2; exit 2; }
fi

# What a fresh machine lacks is installed as the test command does it.
for tool in cmake ninja i686-w64-mingw32-g++-posix i686-w64-mingw32-windres zip sha256sum \
  osslsigncode; do
  command -v "$tool" >/dev/null || { scripts/setup.sh; break; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVLUPDATE_TESTS=OFF >/dev/null
cmake --build "$build" --target vlupdate >/dev/null

version="$(sed -n 's/^#define VLUPDATE_VERSION "\(.*\)"$/\1/p' "$build/src/generated/product_info.h")"
[[ -n "$version" ]] || { echo "release: no version in the build" >&2; exit 1; }
name="vlupdate-$version-win32"

stage="$(mktemp -d "${TMPDIR:-/tmp}/vlupdate-release.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
if [[ -n "$cert" ]]; then
  pass=()
  [[ -n "${VLUPDATE_SIGN_PASS_FILE:-}" ]] && pass=(-readpass "$VLUPDATE_SIGN_PASS_FILE")
  osslsigncode sign -certs "$cert" -key "$key" "${pass[@]}" -h sha256 \
    -n "e-VorLink Utility Partition Update" -in "$build/bin/vlupdate.exe" \
    -out "$stage/vlupdate.exe" >/dev/null
  signing="signed with $(openssl x509 -in "$cert" -noout -subject 2>/dev/null ||
    echo "the given certificate")"
else
  cp "$build/bin/vlupdate.exe" "$stage/vlupdate.exe"
  signing="unsigned: VLUPDATE_SIGN_CERT and VLUPDATE_SIGN_KEY are not set"
fi
cp README.md "$stage/README.md"
(cd "$stage" && sha256sum vlupdate.exe README.md >SHA256SUMS)

mkdir -p "$dist"
rm -f "$dist/$name.zip"
(cd "$stage" && zip -q -X "$dist/$name.zip" vlupdate.exe README.md SHA256SUMS)
echo "release: $dist/$name.zip ($signing)"
