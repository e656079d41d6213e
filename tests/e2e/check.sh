#!/usr/bin/env bash
# fmencmov --check on a demo pharmacy, as the technician runs it: every line
# ok and status 0, nothing created or changed; one thing spoiled (no ZEDAZO,
# a torn data file, a read-only data directory, a printer setting the
# closing refuses) fails its line and the status. Run by a script, its
# output piped or in a file, the terminal lines are not checked; in a
# terminal they are. And the arguments the closing refuses.
source "$(dirname "$0")/lib/common.bash"

make_pharmacy
cd "$DATA"
# LINES and COLUMNS as a shell may have exported them: they stand for no
# terminal.
check_with() {
  env LINES=25 COLUMNS=80 TERM=xterm-256color LC_ALL=C.UTF-8 FM_DRIVE_ROOT="$DATA/raiz" \
    FM_PRINTER="$WORK/impressora.prn" PATH=/usr/bin:/bin "$@" "$FMENCMOV" --check
}
check() { check_with; }
# A directory's own times change as the check's scratch file comes and goes.
state() {
  find "$WORK" -type d -printf '%p %m\n' | sort
  find "$WORK" ! -type d -printf '%p %s %m %T@\n' | sort
  find "$WORK" -type f -exec md5sum {} + | sort
}
# The lines that report something wrong, read as --help says it: a line
# that says neither "ok" nor "not checked" after its subject (a line not
# checked, as the terminal lines off a terminal or a machine without a Samba
# share of the data directory, is nothing wrong).
failing() { grep -v -E '^[^:]*: (ok( \(.*\))?|not checked \(.*\))$' <<<"$1" || true; }
"$FMENCMOV" --help | tr '\n' ' ' | grep -qF 'exit status is 1 when it prints a line that says neither "ok" nor "not checked" after its subject' ||
  fail "--help does not say what fails --check the way this test reads it"
# agrees STATUS OUTPUT: the exit status is what the lines say.
agrees() {
  if [[ -z "$(failing "$2")" ]]; then (($1 == 0)); else (($1 == 1)); fi ||
    fail "--check exited with $1 for:"$'\n'"$2"
}
# Exactly one line fails, saying this.
only_failing() {
  [[ "$(failing "$1")" == "$2" ]] || fail "expected only \"$2\" to fail:"$'\n'"$1"
}

before=$(state)
out=$(check) || fail "--check exited with $? on the demo pharmacy:"$'\n'"$out"
agrees 0 "$out"
[[ $(wc -l <<<"$out") -ge 11 ]] || fail "too few lines:"$'\n'"$out"
[[ -z "$(failing "$out")" ]] || fail "lines not ok on the demo pharmacy:"$'\n'"$out"
[[ $(grep -c 'not checked (not a terminal)$' <<<"$out") -eq 2 ]] || fail "terminal lines:"$'\n'"$out"
grep -q '^parameter file: ok (.*movement date 15/03/26)' <<<"$out" || fail "$out"
[[ "$(state)" == "$before" ]] || fail "--check changed the directory"

# Written to a file by a support script: the same lines, the same status.
# The free space is left out: other programs write on the same disk meanwhile.
check >"$WORK/report" || fail "--check into a file exited with $?:"$'\n'"$(cat "$WORK/report")"
unspaced() { sed 's/^disk space: ok ([0-9.]* [KMGT]*B free, /disk space: ok (/'; }
[[ "$(unspaced <"$WORK/report")" == "$(unspaced <<<"$out")" ]] ||
  fail "into a file:"$'\n'"$(cat "$WORK/report")"
rm "$WORK/report"

# In a terminal the terminal lines are checked: one of 80 x 25 whose type
# is known passes, one a row short of a type unknown here fails both.
# check_in_terminal COLUMNS ROWS TERM
check_in_terminal() {
  tmux -L "$SOCKET" kill-server 2>/dev/null || true
  SESSIONS=$((SESSIONS + 1))
  SOCKET="fm-e2e-$$-$SESSIONS"
  tmux -L "$SOCKET" -f /dev/null new-session -d -x "$1" -y "$2" -s closing \
    "cd '$DATA' && env TERM='$3' LC_ALL=C.UTF-8 FM_DRIVE_ROOT='$DATA/raiz' \
      FM_PRINTER='$WORK/impressora.prn' PATH=/usr/bin:/bin '$FMENCMOV' --check; echo status=\$?; sleep 600"
  wait_for "status="
}
check_in_terminal 80 25 xterm-256color
screen_text | grep -qx 'terminal size: ok (80 x 25)' || fail "the size in a terminal"
screen_text | grep -qx 'terminal type: ok (TERM=xterm-256color, 256 colours)' || fail "the type in a terminal"
screen_text | grep -qx 'status=0' || fail "--check in a terminal failed"
check_in_terminal 120 24 fm-no-such-terminal
screen_text | grep -q '^terminal size: 120 x 24 (columns x rows): the closing needs at least 80' ||
  fail "the size of a short terminal"
screen_text | grep -q '^terminal type: the terminal type TERM=fm-no-such-terminal is not known' ||
  fail "an unknown terminal type"
screen_text | grep -qx 'status=1' || fail "--check in a short terminal did not fail"

mv ZEDAZO zedazo.off
set +e
out=$(check)
status=$?
set -e
mv zedazo.off ZEDAZO
agrees "$status" "$out"
((status == 1)) || fail "--check exited with $status without ZEDAZO:"$'\n'"$out"
[[ "$(failing "$out")" == "ZEDAZO: not found"* && $(failing "$out" | wc -l) -eq 1 ]] ||
  fail "not the ZEDAZO line alone:"$'\n'"$out"

# A receivables file whose last record was cut short (a power cut while
# another PC appended to it): shown before a closing archives it as it is.
length=$(stat -c %s FMCRAVUL.ARQ)
printf 'torn!' >>FMCRAVUL.ARQ
set +e
out=$(check)
status=$?
set -e
truncate -s "$length" FMCRAVUL.ARQ
agrees "$status" "$out"
((status == 1)) || fail "--check exited with $status on a torn file:"$'\n'"$out"
only_failing "$out" 'data files: FMCRAVUL.ARQ: 5 bytes past its last whole record of 23'

# A data directory the closing may not write: a read-only bind mount of it,
# in a mount namespace of its own, where the kernel lets one be made.
read_only() { mount --bind "$DATA" "$DATA" && mount -o remount,bind,ro "$DATA"; }
in_read_only() {
  unshare -rm bash -c "$(declare -f read_only check_with)
    export DATA='$DATA' WORK='$WORK' FMENCMOV='$FMENCMOV'; read_only && $*"
}
if in_read_only true 2>/dev/null; then
  set +e
  out=$(in_read_only check_with)
  status=$?
  set -e
  ((status == 1)) || fail "--check exited with $status in a read-only directory:"$'\n'"$out"
  # FRENTE lies inside the data directory here.
  only_failing "$out" "writing in the data directory: cannot create FMCHECK.\$\$\$ in $DATA: Read-only file system (DOS error 75)
writing in FRENTE: cannot create FMCHECK.\$\$\$ in $DATA/raiz/FRENTE: Read-only file system (DOS error 75)"
  echo "  a read-only data directory: its trials fail"
else
  echo "  no read-only mount can be made here: that case is left out"
fi

# A printer setting the closing refuses: --check names it, and the closing
# itself says so and stops before it touches anything.
set +e
out=$(check_with FM_PRINTER=bogus:thing)
status=$?
set -e
agrees "$status" "$out"
((status == 1)) || fail "--check exited with $status for FM_PRINTER=bogus:thing:"$'\n'"$out"
grep -q '^printer: .*bogus:' <<<"$out" || fail "no printer line:"$'\n'"$out"
before=$(state)
set +e
err=$(env FM_SHARED="0 1 0" FM_PRINTER=bogus:thing "$FMENCMOV" 2>&1 </dev/null >/dev/null)
status=$?
set -e
((status == 4)) || fail "the closing exited with $status for FM_PRINTER=bogus:thing: $err"
grep -q 'FM_PRINTER=bogus:thing' <<<"$err" || fail "the closing said: $err"
# It tells the journal why, and changes nothing else.
journal=$(find "$WORK" -name FMENCMOV.LOG | head -n 1)
grep -q " start refused: .*FM_PRINTER=bogus:thing" "$journal" 2>/dev/null ||
  fail "the journal does not say why the closing did not start"
[[ "$(state | grep -v FMENCMOV.LOG | grep -v "/RELAT ")" == "$(grep -v FMENCMOV.LOG <<<"$before" | grep -v "/RELAT ")" ]] ||
  fail "the refused closing changed the directory"

# A locale that is not UTF-8 works: a note on an ok line, not a failure.
out=$(check_with LC_ALL=C) || fail "--check exited with $? under LC_ALL=C:"$'\n'"$out"
agrees 0 "$out"
grep -q '^locale: ok (C, .*not UTF-8' <<<"$out" || fail "the locale line under LC_ALL=C:"$'\n'"$out"

# A printer command that cannot print: lp for a queue CUPS does not have
# (or no lp on PATH at all) fails the printer line.
set +e
out=$(check_with FM_PRINTER='|lp -d fm-no-such-queue -o raw')
status=$?
set -e
agrees "$status" "$out"
((status == 1)) || fail "--check exited with $status for lp to a missing queue:"$'\n'"$out"
grep -q '^printer: .*\(fm-no-such-queue\|lp not found on PATH\)' <<<"$out" ||
  fail "the printer line for lp to a missing queue:"$'\n'"$out"

version=$("$FMENCMOV" --version) || fail "--version exited with $?"
[[ "$version" =~ ^fmencmov\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version says $version"
"$FMENCMOV" --help | grep -q -- '--check' || fail "--help does not name --check"

for args in "-x" "--check now" "--version --help" "ENCERRAR"; do
  set +e
  # shellcheck disable=SC2086
  err=$("$FMENCMOV" $args 2>&1 >"$WORK/out")
  status=$?
  set -e
  ((status == 2)) || fail "fmencmov $args exited with $status"
  [[ ! -s "$WORK/out" ]] || fail "fmencmov $args wrote to the terminal: $(cat "$WORK/out")"
  grep -q 'takes none' <<<"$err" || fail "fmencmov $args said: $err"
done
echo "ok"
