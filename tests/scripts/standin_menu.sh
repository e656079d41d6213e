#!/usr/bin/env bash
# The stand-in menu's "v" on a system without less, as a minimal Debian is:
# the printout is shown through more where there is one, else as it is.
#   standin_menu.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d /tmp/fm-standin-menu-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A data directory with one kept printout.
mkdir -p "$work/dados/RELAT"
printf 'RELACAO DE C.I.'"'"'s\r\nTOTAL\rTOTAL DO DIA\r\n\fPAGINA 2\r\n\f' >"$work/dados/RELAT/1260315.PRN"

# bin_with TOOL...: a PATH of the tools the menu uses and those named, and
# fmprint.
bin_with() {
  local bin="$work/bin-$RANDOM" tool
  mkdir "$bin"
  for tool in bash cat tr sed find sort tail readlink mktemp clear "$@"; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
  done
  ln -s "$build/fmprint" "$bin/fmprint"
  echo "$bin"
}

# menu PATH: the menu's output for "v", then "s".
menu() {
  (cd "$work/dados" && printf 'v\ns\n' | env -i PATH="$1" TERM=dumb HOME="$work" bash "$source/tools/standins/ZEDAZO" 2>&1)
}

# No pager at all: the text as it is, both pages.
out=$(menu "$(bin_with)")
grep -q 'DO DIA' <<<"$out" && grep -q 'PAGINA 2' <<<"$out" || fail "without a pager: $out"
! grep -q 'command not found' <<<"$out" || fail "without a pager: $out"

# A more, but no less: the text goes through more.
bin=$(bin_with)
printf '#!/bin/sh\necho more was used >&2\ncat\n' >"$bin/more"
chmod +x "$bin/more"
out=$(menu "$bin")
grep -q 'more was used' <<<"$out" && grep -q 'DO DIA' <<<"$out" || fail "with more: $out"
echo "standin_menu: ok"
