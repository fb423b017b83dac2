#!/usr/bin/env bash
# The release: builds the Windows program in release form and writes
# dist/vlupdate-<version>-win32.zip with vlupdate.exe, the README, the deployer's guide
# DEPLOYING.txt (with Windows line ends, for Notepad) and SHA256SUMS (of the other three). With a code-signing certificate and its key given by settings, vlupdate.exe is signed
# with Authenticode first (osslsigncode; no timestamp, so the signature needs no network):
#   VLUPDATE_SIGN_CERT       the certificate (PEM, or DER), with its chain if any
#   VLUPDATE_SIGN_KEY        its private key (PEM, or DER); never kept in the repository
#   VLUPDATE_SIGN_PASS_FILE  optional: a file holding the key's password
# Without them the release is unsigned and says so in one line.
# The same commit gives the same unsigned vlupdate.exe and the same archive, byte for byte,
# whatever the clone's or the build directory's path and whenever it is built: the build leaves
# out link times and paths (CMakeLists.txt), and the archive's entries have fixed times (the
# commit's, or SOURCE_DATE_EPOCH when set), modes and order, and no extra attributes.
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

# The time every entry of the archive carries: the commit's, which a rebuild of it has again
# (of this clone's own commit, not of a repository it may lie in).
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  [[ "$(git rev-parse --show-toplevel 2>/dev/null)" == "$(pwd -P)" ]] ||
    { echo "release: not a git clone; set SOURCE_DATE_EPOCH to the source's time" >&2; exit 2; }
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
fi
export SOURCE_DATE_EPOCH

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
sed 's/$/\r/' DEPLOYING.txt >"$stage/DEPLOYING.txt"
(cd "$stage" && sha256sum vlupdate.exe README.md DEPLOYING.txt >SHA256SUMS)

# The archive holds nothing of this machine or this moment: each entry's mode, its time (in
# UTC, as zip stores local times) and its place are fixed, and -X leaves out the owner and the
# extra time fields.
entries=(vlupdate.exe README.md DEPLOYING.txt SHA256SUMS)
chmod 0755 "$stage/vlupdate.exe"
chmod 0644 "$stage/README.md" "$stage/DEPLOYING.txt" "$stage/SHA256SUMS"
touch -d "@$SOURCE_DATE_EPOCH" "${entries[@]/#/$stage/}"
mkdir -p "$dist"
rm -f "$dist/$name.zip"
(cd "$stage" && TZ=UTC zip -q -X "$dist/$name.zip" "${entries[@]}")
echo "release: $dist/$name.zip ($signing)"
