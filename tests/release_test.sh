#!/usr/bin/env bash
# The release command, run for real into a scratch directory: unsigned, it says so in one line;
# signed with a throw-away self-signed certificate made here, the program in the archive carries
# an Authenticode signature without a timestamp that osslsigncode verifies, and that fails once
# a byte of the program is changed; without the signature it is the unsigned program. Either
# way the archive holds vlupdate.exe, the README, the deployer's guide (with Windows line ends)
# and SHA256SUMS, whose sums hold, and the
# program still runs under Wine.
# Usage: tests/release_test.sh BUILD_DIR VERSION   (BUILD_DIR: where the release is built)
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
build="$1"
version="$2"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="

work="$(mktemp -d "${TMPDIR:-/tmp}/vlupdate-release-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the release into $work/$1 with the rest as settings; leaves the archive unpacked in
# $work/$1/unpacked and the command's output in $work/$1/output.
release() {
  local run="$1"; shift
  mkdir -p "$work/$run"
  env -u VLUPDATE_SIGN_CERT -u VLUPDATE_SIGN_KEY -u VLUPDATE_SIGN_PASS_FILE "$@" \
    scripts/release.sh --build-dir "$build" --dist "$work/$run/dist" >"$work/$run/output" 2>&1 ||
    fail "release ($run) ended with $?: $(cat "$work/$run/output")"
  local archive="$work/$run/dist/vlupdate-$version-win32.zip"
  [[ -f "$archive" ]] || fail "no $archive"
  [[ "$(unzip -Z1 "$archive" | sort | tr '\n' ' ')" == "DEPLOYING.txt README.md SHA256SUMS vlupdate.exe " ]] ||
    fail "archive holds: $(unzip -Z1 "$archive" | tr '\n' ' ')"
  mkdir "$work/$run/unpacked"
  unzip -q "$archive" -d "$work/$run/unpacked"
  (cd "$work/$run/unpacked" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS ($run)"
  [[ "$(wc -l <"$work/$run/unpacked/SHA256SUMS")" -eq 3 ]] || fail "SHA256SUMS lines ($run)"
  cmp -s README.md "$work/$run/unpacked/README.md" || fail "README differs ($run)"
  cmp -s <(sed 's/$/\r/' DEPLOYING.txt) "$work/$run/unpacked/DEPLOYING.txt" ||
    fail "DEPLOYING.txt differs ($run)"
  # Started without arguments, the program shows its banner and ends with code 1.
  local status=0
  (cd "$work" && wine "$work/$run/unpacked/vlupdate.exe" </dev/null >"$work/$run/banner") ||
    status=$?
  [[ $status -eq 1 ]] && grep -q "version $version" "$work/$run/banner" ||
    fail "the released program ($run) ended with $status: $(cat "$work/$run/banner")"
}

# Unsigned: one line says so, and the program has no signature.
release unsigned
[[ "$(wc -l <"$work/unsigned/output")" -eq 1 ]] || fail "output: $(cat "$work/unsigned/output")"
grep -q "unsigned" "$work/unsigned/output" || fail "output: $(cat "$work/unsigned/output")"
if osslsigncode verify -in "$work/unsigned/unpacked/vlupdate.exe" >/dev/null 2>&1; then
  fail "the unsigned program verifies"
fi

# Signed with a certificate made for this test only.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=vlupdate release test" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
release signed VLUPDATE_SIGN_CERT="$work/cert.pem" VLUPDATE_SIGN_KEY="$work/key.pem"
grep -q "signed with .*vlupdate release test" "$work/signed/output" ||
  fail "output: $(cat "$work/signed/output")"
signed="$work/signed/unpacked/vlupdate.exe"
osslsigncode verify -CAfile "$work/cert.pem" -in "$signed" >"$work/verify" 2>&1 ||
  fail "verify: $(cat "$work/verify")"
grep -q "Signature verification: ok" "$work/verify" || fail "verify: $(cat "$work/verify")"
grep -q "Timestamp is not available" "$work/verify" || fail "timestamped: $(cat "$work/verify")"

# Without its signature the signed program is the unsigned one, byte for byte: a signed release
# is checked against a rebuild that way.
osslsigncode remove-signature -in "$signed" -out "$work/signature-removed.exe" >/dev/null ||
  fail "the signature could not be removed"
cmp -s "$work/signature-removed.exe" "$work/unsigned/unpacked/vlupdate.exe" ||
  fail "the signed program without its signature is not the unsigned one"

# A changed byte of the signed program's code breaks the signature.
cp "$signed" "$work/changed.exe"
byte=$(od -An -tu1 -j4096 -N1 "$signed" | tr -d ' ')
printf "\\x$(printf %02x $((byte ^ 0xff)))" |
  dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
cmp -s "$signed" "$work/changed.exe" && fail "the byte was not changed"
if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/changed.exe" >/dev/null 2>&1; then
  fail "a changed program still verifies"
fi
echo "release test: unsigned and signed archives as expected"
