#!/usr/bin/env bash
# The release is reproducible: the committed tree, cloned twice into directories of different
# paths, released from each with its own build directory, a few seconds apart, under another
# umask and time zone, gives the same unsigned vlupdate.exe and the same archive, byte for byte.
# The archive's entries carry the commit's time and no extra fields. (It tests HEAD, as a
# rebuild at a tag would: changes not yet committed are not in the clones.)
# Usage: tests/reproducible_release_test.sh VERSION
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
version="$1"
commit="$(git rev-parse HEAD)"
commit_time="$(git log -1 --format=%ct "$commit")"
archive_name="vlupdate-$version-win32.zip"

work="$(mktemp -d "${TMPDIR:-/tmp}/vlupdate-reproducible.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Clones the commit into $1 and runs the release there with the rest as its arguments; the
# time comes from the commit, not from a setting the caller may have.
release_from_clone() {
  local clone="$1"; shift
  git clone -q --no-checkout "$repo" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  (cd "$clone" && env -u SOURCE_DATE_EPOCH -u VLUPDATE_SIGN_CERT -u VLUPDATE_SIGN_KEY \
    -u VLUPDATE_SIGN_PASS_FILE scripts/release.sh "$@" >"$work/output" 2>&1) ||
    fail "release in $clone ended with $?: $(cat "$work/output")"
}

# The first in the clone's own build directory, the second outside its clone, later, with
# another umask and time zone; zip stores times to two seconds, so they are at least that apart.
started=$(date +%s)
release_from_clone "$work/first"
first_archive="$work/first/dist/$archive_name"
while (($(date +%s) < started + 3)); do sleep 0.5; done
(umask 0077 && TZ=Pacific/Kiritimati release_from_clone "$work/second-clone/vlupdate" \
  --build-dir "$work/second-build" --dist "$work/second-dist")
second_archive="$work/second-dist/$archive_name"

for run in first second; do
  archive_var="${run}_archive"
  mkdir "$work/$run-unpacked"
  unzip -q "${!archive_var}" -d "$work/$run-unpacked"
done
first_exe="$work/first-unpacked/vlupdate.exe"
if ! cmp -s "$first_exe" "$work/second-unpacked/vlupdate.exe"; then
  leaks="$(grep -laF -e "$work" "$first_exe" "$work/second-unpacked/vlupdate.exe" | tr '\n' ' ')"
  fail "the programs differ: $(cmp "$first_exe" "$work/second-unpacked/vlupdate.exe" || true);" \
    "with a path of their build: ${leaks:-neither}"
fi
cmp -s "$first_archive" "$second_archive" ||
  fail "the archives differ: $(cmp "$first_archive" "$second_archive" || true)"

# Each entry carries the commit's time (zip rounds it up to even seconds) and no extra field.
expected_time="$(TZ=UTC date -d "@$(((commit_time + 1) / 2 * 2))" +%Y%m%d.%H%M%S)"
times="$(TZ=UTC zipinfo -T -s "$first_archive" | awk '$7 ~ /^[0-9]+[.][0-9]+$/ { print $7 }' |
  sort | uniq -c)"
[[ "$(echo $times)" == "4 $expected_time" ]] || fail "entry times: $times; the commit's: $expected_time"
extra="$(zipinfo -v "$first_archive" | grep "length of extra field" | sort | uniq -c)"
[[ "$(echo $extra)" == "4 length of extra field: 0 bytes" ]] || fail "extra fields: $extra"

echo "reproducible release of $commit:"
(cd "$work/first-unpacked" && sha256sum vlupdate.exe)
(cd "$work/first/dist" && sha256sum "$archive_name")
