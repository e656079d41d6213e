#!/usr/bin/env bash
# The Debian package of this build tree, made by CPack as scripts/package
# makes it: unpacked into a scratch root, its programs run from there, its
# manual pages rendered, the README's pictures found, the manual's demo
# example run as written, and lintian finds no error in it.
#   deb.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
source "$source/scripts/lib/tmux.bash"
work=$(mktemp -d /tmp/fm-package-XXXXXX)
trap 'tmux_stop; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  if [[ -n "$TMUX_SOCKET" ]]; then
    echo "--- screen:" >&2
    screen_text >&2 || true
  fi
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack did not make the package"; }
deb=$(ls "$work"/out/fmencmov_*.deb)

# What dpkg will be told: name, section, and dependencies on the libraries
# the programs link.
fields=$(dpkg-deb --field "$deb" Package Section Maintainer Depends Description)
grep -qx 'Package: fmencmov' <<<"$fields" || fail "package name: $fields"
grep -qx 'Section: utils' <<<"$fields" || fail "section: $fields"
grep -q '^Maintainer: .*<.*@.*>' <<<"$fields" || fail "maintainer: $fields"
for lib in libncursesw6 libc6 libstdc++6; do
  grep -q "^Depends:.*\b$lib\b" <<<"$fields" || fail "no dependency on $lib: $fields"
done
if grep -q 'cairo' <(for f in "$build"/fmencmov "$build"/fmdemo; do ldd "$f"; done); then
  grep -q '^Depends:.*\blibcairo2\b' <<<"$fields" || fail "cairo is linked but not a dependency"
fi

root="$work/root"
dpkg -x "$deb" "$root"
for f in usr/bin/fmencmov usr/bin/fmdemo usr/share/man/man1/fmencmov.1.gz \
  usr/share/doc/fmencmov/README.md usr/share/doc/fmencmov/copyright \
  usr/share/doc/fmencmov/changelog.gz usr/share/doc/fmencmov/examples/ZEDAZO; do
  [[ -e "$root/$f" ]] || fail "the package lacks /$f"
done
if [[ -e "$build/fmprint" ]]; then
  [[ -x "$root/usr/bin/fmprint" ]] || fail "fmprint is built but not packaged"
  [[ -e "$root/usr/share/man/man1/fmprint.1.gz" ]] || fail "fmprint's manual page is not packaged"
fi

version=$("$root/usr/bin/fmencmov" --version) || fail "fmencmov --version exited with $?"
[[ "$version" =~ ^fmencmov\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version says '$version'"
grep -q "(${version#fmencmov }) " <(zcat "$root/usr/share/doc/fmencmov/changelog.gz") ||
  fail "the changelog has no entry for ${version#fmencmov }"

# The pages as the technician reads them: the packaged ones, and both pages
# of the source (fmprint's is packaged only with its program).
render() {
  local page=$1 text
  text=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -l --no-justification "$page" 2>"$work/man.err" |
    col -b) || fail "man -l $page failed: $(cat "$work/man.err")"
  [[ ! -s "$work/man.err" ]] || fail "man -l $page warned: $(cat "$work/man.err")"
  for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" <<<"$text" || fail "$page has no $section section"
  done
  printf '%s\n' "$text"
}
for page in "$root"/usr/share/man/man1/fm{encmov,print}.1.gz "$source"/man/fm{encmov,print}.1; do
  [[ -e "$page" ]] || continue
  text=$(render "$page")
  for variable in FM_PRINTER; do
    grep -q "$variable" <<<"$text" || fail "$page does not describe $variable"
  done
done
text=$(render "$root/usr/share/man/man1/fmencmov.1.gz")
for word in FM_SHARED FM_DRIVE_ROOT FM_NAME_OFFSET "cups-raw:QUEUE" "pdf:PATH" "|COMMAND" \
  FMPARAM.ARQ FMLOCK.ARQ FMCAIXA.ARQ FMESTAT.ARQ FMENTRAD.AMV FMDISTIX.ARQ fmhistum.xxx \
  FMVPRAVU.AMV FMFINMES.ARQ 'FRENTE\VENDA.TMP' FMENCMOV.BKP relogio.exe RELAT/KEY.PRN --check; do
  grep -qF -- "$word" <<<"$text" || fail "fmencmov(1) does not mention $word"
done

# Every file the installed README links to (its pictures) is installed
# beside it.
doc="$root/usr/share/doc/fmencmov"
links=$(grep -oE '\]\([^)#]+\)' "$doc/README.md" | sed -E 's/^\]\((.*)\)$/\1/' | grep -v '://' || true)
[[ -n "$links" ]] || fail "no links found in the README"
while IFS= read -r link; do
  [[ -s "$doc/$link" ]] || fail "the README links to $link, which the package does not install"
done <<<"$links"

# The manual's demo example, its commands as the page shows them, with the
# package's files: the stand-ins find fmencmov and fmprint on PATH with no
# further variable. A whole closing with the backup offer taken, the
# printout viewed from the menu, the next day's closing started from the
# menu, and the menu left.
example=$(awk '/Try a closing on a demo pharmacy/ { on = 1; next }
  on && /^[[:space:]]*$/ { if (seen) exit; next }
  on { seen = 1; print }' <<<"$text")
[[ "$example" == *fmdemo* && "$example" == *fmencmov* ]] || fail "no demo example in fmencmov(1): $example"
readme_example=$(awk '/To try it on a PC without the suite/ { on = 1 }
  on && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' "$doc/README.md")
[[ "$(sed 's/^[[:space:]]*//' <<<"$readme_example")" == "$(sed 's/^[[:space:]]*//' <<<"$example")" ]] ||
  fail "the README's demo example is not the manual's:"$'\n'"$readme_example"$'\n'"---"$'\n'"$example"
demo="$work/demo"
sed -e "s|/usr/share/doc/fmencmov|$doc|g" -e "s|/tmp/demo|$demo|g" <<<"$example" >"$work/example.sh"
printf -v run 'env -u FM_DEMO_CLOSING -u FM_DEMO_BIN -u FM_NAME_OFFSET -u DISPLAY PATH=%q bash %q; s=$?; echo; echo "example exit status $s"; sleep 600' \
  "$root/usr/bin:/usr/bin:/bin" "$work/example.sh"
tmux_start "fm-package-$$" "$run"
answer() { wait_for "$1? <S/N> =" || fail "no question '$1'"; keys "$2"; }
answer Confirma S
answer "Efetuar manutencao de arquivos de orcamento" S
answer Prosseguir S
answer "Deseja gravar back-up" S
wait_for "Data do Proximo Movimento =" || fail "the backup did not start the closing again"
for digit in 1 6 0 3 2 6; do keys "$digit"; done
answer Confirma S
wait_for "Quantos itens deseja conferir? =" || fail "no count sheet question"
keys 5 Enter
answer "Incluir produtos com estoque zero no inventario rotativo" N
wait_for "Prepare a impressora 80 colunas e tecle algo..." || fail "no paper question"
keys Enter
answer "IMPRESSAO OK? PROSSEGUIR COM O ENCERRAMENTO" S
wait_for "[v] ver a impressao" 60 || fail "the closing did not return to the stand-in menu"
keys v Enter
wait_for "RELACAO DE C.I." || fail "the menu did not show the printout"
keys q
wait_for "[e] encerrar o dia seguinte" || fail "the printout viewer did not return to the menu"
keys e Enter
wait_for "Confirma? <S/N> =" || fail "the menu did not start the next closing"
sleep 0.5
keys Escape
wait_for "[s] sair" || fail "ESC did not return to the menu"
keys s Enter
wait_for "example exit status 0" || fail "the example did not end with status 0"
tmux_stop
for program in FMBACKUP ZEDAZO; do
  grep -q "^$program FM_SHARED=-5 1 0 FMLOCK=yes" "$demo/standin.log" ||
    fail "$program did not run as the closing started it: $(cat "$demo/standin.log")"
done
grep -qaF "INVENTARIO ROTATIVO" "$demo/printout.prn" || fail "nothing printed into printout.prn"
[[ "$(dd if="$demo/FMPARAM.ARQ" bs=1 skip=81 count=8 status=none)" == "16/03/26" ]] ||
  fail "the example's closing did not make 16/03/26 the current day"

lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
cat "$work/lintian.log"
echo "ok: $(basename "$deb")"
