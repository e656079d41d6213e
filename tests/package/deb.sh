#!/usr/bin/env bash
# The Debian package of this build tree, made by CPack as scripts/package
# makes it: unpacked into a scratch root, its programs run from there, its
# manual pages rendered, and lintian finds no error in it.
#   deb.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d /tmp/fm-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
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

lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
cat "$work/lintian.log"
echo "ok: $(basename "$deb")"
