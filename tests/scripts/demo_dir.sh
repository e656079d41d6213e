#!/usr/bin/env bash
# scripts/demo and the directory it is given: a new one is made, an empty one
# or one an earlier demo made is used, and any other is refused in one line
# with nothing in it changed. The programs come from this build tree.
#   demo_dir.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
source "$source/scripts/lib/tmux.bash"
work=$(mktemp -d /tmp/fm-demo-dir-XXXXXX)
trap 'tmux_stop; rm -rf "$work"' EXIT
export FM_DEMO_BUILD="$build"
demo="$source/scripts/demo"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

state() { find "$1" -printf '%p %y %s %m\n' | sort; find "$1" -type f -exec sha1sum {} + | sort; }

# refused DIR WHY: status 1, one line naming DIR and why, DIR unchanged. A
# demo that does not refuse would start the closing: it gets no terminal.
refused() {
  local dir=$1 why=$2 before out status
  before=$(state "$dir")
  set +e
  out=$(timeout 60 "$demo" "$dir" </dev/null 2>&1)
  status=$?
  set -e
  ((status == 1)) || fail "$dir: status $status, output: $out"
  [[ $(wc -l <<<"$out") -eq 1 && "$out" == *"$dir $why"* ]] || fail "$dir: said: $out"
  [[ "$(state "$dir")" == "$before" ]] || fail "$dir was changed"
}

mkdir "$work/shop" "$work/hidden"
echo "a shop's parameters" >"$work/shop/FMPARAM.ARQ"
echo "export LANG=C.UTF-8" >"$work/hidden/.profile"
echo "notes" >"$work/notes.txt"
refused "$work/shop" "is not empty and was not made by fmdemo"
refused "$work/hidden" "is not empty and was not made by fmdemo"
refused "$work/notes.txt" "exists and is not a directory"

# An option it does not know is not taken for the directory.
set +e
out=$(cd "$work" && timeout 60 "$demo" --month </dev/null 2>&1)
status=$?
set -e
((status == 2)) && [[ "$out" == *"unknown option --month"* ]] || fail "--month: status $status: $out"
[[ ! -e "$work/--month" ]] || fail "--month was made as the demo's directory"

# accepted DIR: the closing starts there; ESC, then the menu's "s".
accepted() {
  local dir=$1
  printf -v run 'cd %q && %q %q; s=$?; echo; echo "demo exit status $s"; sleep 600' "$source" "$demo" "$dir"
  tmux_start "fm-demo-dir-$$-${dir##*/}" "$run"
  wait_for "ATENCAO. Todos os demais micros da rede deverao estar desativados." ||
    fail "$dir: no network warning: $(screen_text)"
  sleep 0.5
  keys Escape
  wait_for "[s] sair" || fail "$dir: ESC did not return to the menu: $(screen_text)"
  keys s Enter
  wait_for "demo exit status 0" || fail "$dir: $(screen_text)"
  tmux_stop
  for f in .fmencmov-demo FMPARAM.ARQ ZEDAZO FMBACKUP raiz/FRENTE; do
    [[ -e "$dir/$f" ]] || fail "$dir has no $f"
  done
}

mkdir "$work/empty" "$work/earlier"
accepted "$work/new/pharmacy"
accepted "$work/empty"
echo "made by fmdemo" >"$work/earlier/.fmencmov-demo"
echo "from an earlier demo" >"$work/earlier/leftover.txt"
mkdir "$work/earlier/RELAT"
echo "kept" >"$work/earlier/RELAT/1260315.PRN"
accepted "$work/earlier"
[[ ! -e "$work/earlier/leftover.txt" && ! -e "$work/earlier/RELAT/1260315.PRN" ]] ||
  fail "the earlier demo's files were kept"
echo "demo_dir: ok"
