#!/usr/bin/env bash
# The Wine prefixes of the test cases: each CTest case that runs Windows programs is given one
# of a pool of prefixes (CTest's resource "wineprefix", one case at a time per prefix), so that
# several Wine servers work side by side instead of one serving every case.
#   scripts/wine-prefix.sh make PREFIX     makes PREFIX once, from the template prefix
#   scripts/wine-prefix.sh path            prints the prefix CTest allocated to this case
#                                          (made first), or nothing outside such a case
#   scripts/wine-prefix.sh run COMMAND...  runs COMMAND with WINEPREFIX set to that prefix
#   scripts/wine-prefix.sh stop            ends the Wine server of every prefix of the pool
# The pool is the directory VLUPDATE_WINE_PREFIXES; the template is the prefix the caller's
# environment names (WINEPREFIX, else ~/.wine), made by scripts/setup.sh or here. A prefix is
# the template's copy with the template's Windows directories hard-linked (Wine only reads
# them; the registry files, which the server rewrites, are real copies): made in well under a
# second instead of the minutes a new prefix takes.
set -euo pipefail
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="

template="${WINEPREFIX:-$HOME/.wine}"

# Runs the rest of the line holding the lock file $1 exclusively.
locked() {
  local lock="$1"
  shift
  mkdir -p "$(dirname "$lock")"
  (
    flock 9
    "$@"
  ) 9>"$lock"
}

make_template() {
  [[ -f "$template/system.reg" ]] && return
  local booted=yes
  wineboot -i </dev/null >/dev/null 2>&1 || booted=
  # The server writes the registry files when it ends.
  wineserver -w || true
  if [[ ! $booted || ! -f "$template/system.reg" ]]; then
    echo "wine-prefix.sh: Wine could not make the prefix $template (run scripts/setup.sh)" >&2
    return 1
  fi
}

copy_prefix() {
  local prefix="$1"
  [[ -f "$prefix/.vlupdate-ready" ]] && return
  locked "$template.vlupdate-lock" make_template
  rm -rf "$prefix"
  mkdir -p "$prefix/drive_c/windows"
  local entry
  # Debian's Wine keeps the name of the server's directory in the prefix's file "wineserver":
  # the copy gets a server of its own.
  for entry in "$template"/* "$template"/.update-timestamp; do
    case "${entry##*/}" in
      drive_c | wineserver) ;;
      *) cp -a "$entry" "$prefix/" ;;
    esac
  done
  for entry in "$template"/drive_c/*; do
    [[ "${entry##*/}" == windows ]] || cp -a "$entry" "$prefix/drive_c/"
  done
  for entry in "$template"/drive_c/windows/*; do
    case "${entry##*/}" in
      system32 | syswow64 | winsxs) cp -al "$entry" "$prefix/drive_c/windows/" ;;
      *) cp -a "$entry" "$prefix/drive_c/windows/" ;;
    esac
  done
  touch "$prefix/.vlupdate-ready"
}

make_prefix() {
  local prefix="$1"
  [[ -f "$prefix/.vlupdate-ready" ]] || locked "$prefix.lock" copy_prefix "$prefix"
}

# The prefix of CTest's allocation ("id:NAME,slots:1"), made first; nothing without one.
allocated_prefix() {
  local allocation="${CTEST_RESOURCE_GROUP_0_WINEPREFIX:-}"
  [[ -n "$allocation" && -n "${VLUPDATE_WINE_PREFIXES:-}" ]] || return 0
  local id="${allocation#id:}"
  id="${id%%,*}"
  make_prefix "$VLUPDATE_WINE_PREFIXES/$id"
  echo "$VLUPDATE_WINE_PREFIXES/$id"
}

case "${1:-}" in
  make)
    make_prefix "$2"
    ;;
  path)
    allocated_prefix
    ;;
  run)
    shift
    prefix="$(allocated_prefix)"
    if [[ -n "$prefix" ]]; then export WINEPREFIX="$prefix"; fi
    exec "$@"
    ;;
  stop)
    [[ -n "${VLUPDATE_WINE_PREFIXES:-}" ]] || exit 0
    for prefix in "$VLUPDATE_WINE_PREFIXES"/*/; do
      if [[ -f "$prefix/.vlupdate-ready" ]]; then
        WINEPREFIX="${prefix%/}" wineserver -k 2>/dev/null || true
      fi
    done
    ;;
  *)
    echo "usage: $0 make PREFIX | path | run COMMAND... | stop" >&2
    exit 2
    ;;
esac
