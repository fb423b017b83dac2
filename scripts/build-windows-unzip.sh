#!/usr/bin/env bash
# Builds Info-ZIP UnZip for 32-bit Windows from Debian's source package, for the end-to-end
# tests under Wine (the package's archive tool). Output: third_party/unzip-win32/unzip.exe.
# Does nothing when that file exists. Runs as root, without questions and without input.
set -euo pipefail
exec </dev/null
cd "$(dirname "$0")/.."
repo="$PWD"
output="$repo/third_party/unzip-win32/unzip.exe"

if [[ -f "$output" ]]; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
compiler=i686-w64-mingw32-gcc

# Source entries beside the machine's binary ones: same archives, suites, components and key.
machine_sources=/etc/apt/sources.list.d/debian.sources
source_entries=/etc/apt/sources.list.d/debian-src.sources
if [[ ! -f "$source_entries" ]]; then
  sed -E 's/^Types:[[:space:]]+deb[[:space:]]*$/Types: deb-src/' "$machine_sources" >"$source_entries"
fi
apt-get update -qq

# apt-get source unpacks with dpkg-source.
if ! command -v dpkg-source >/dev/null; then
  apt-get install -y -qq --no-install-recommends dpkg-dev
fi

work="$repo/build/unzip-win32-source"
rm -rf "$work"
mkdir -p "$work"
# The newest source first; when an archive does not serve it (a mirror without the security
# pool), the other versions that the source lists know of, newest first.
fetched=0
for version in "" $(apt-cache showsrc unzip | awk '/^Version:/ { print $2 }' | sort -r -V); do
  if (cd "$work" && apt-get source -qq "unzip${version:+=$version}" >"$work/fetch.log" 2>&1); then
    fetched=1
    break
  fi
  rm -rf "${work:?}"/*
done
if ((!fetched)); then
  cat "$work/fetch.log" >&2 2>/dev/null || true
  echo "build-windows-unzip: apt-get source unzip failed" >&2
  exit 1
fi
source_dir="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'unzip-*' | head -n 1)"
if [[ -z "$source_dir" ]]; then
  echo "build-windows-unzip: no unpacked unzip source in $work" >&2
  exit 1
fi

# winnt.h names a structure field CR, which UnZip defines as a macro (13, the carriage
# return): hide the macro while <windows.h> is read, then define it again.
for file in win32/win32.c win32/nt.c; do
  path="$source_dir/$file"
  awk '
    /^#[[:space:]]*include[[:space:]]*<windows\.h>/ && !done {
      print "#undef CR"; print; print "#define CR 13"; done = 1; next
    }
    { print }
    END { if (!done) exit 1 }
  ' "$path" >"$path.new"
  mv "$path.new" "$path"
done

make -C "$source_dir" -f win32/Makefile.gcc CC="$compiler" RC=i686-w64-mingw32-windres NOASM=1 unzip.exe >"$work/build.log" 2>&1 || {
  tail -n 40 "$work/build.log" >&2
  exit 1
}

mkdir -p "$(dirname "$output")"
cp "$source_dir/unzip.exe" "$output.tmp"
mv "$output.tmp" "$output"
echo "build-windows-unzip: built $output"
