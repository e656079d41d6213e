#!/usr/bin/env bash
# Started by the menu in a folder that holds no data of the suite (no
# FMPARAM.ARQ in any letter case), the closing says so in one line on
# standard error and ends with status 4, having made nothing there: no
# journal folder, no lock file. Not started from the menu, it still looks at
# nothing and says nothing.
source "$(dirname "$0")/lib/common.bash"

empty="$WORK/vazia"
mkdir -p "$empty"
set +e
(cd "$empty" && FM_SHARED="0 1 0" "$FMENCMOV" </dev/null >"$WORK/out" 2>"$WORK/err")
status=$?
set -e
[[ $status -eq 4 ]] || fail "status $status, not 4: $(cat "$WORK/err")"
[[ "$(cat "$WORK/err")" == "fmencmov: $empty is not a data directory of the suite (no FMPARAM.ARQ): nothing done" ]] ||
  fail "it said: $(cat "$WORK/err")"
[[ -z "$(ls -A "$empty")" ]] || fail "it made $(ls -A "$empty")"

# Nor does --restore, in either form.
for args in "--restore" "--restore --from 15/03/26 FMCRAVUL.ARQ"; do
  set +e
  # shellcheck disable=SC2086
  (cd "$empty" && "$FMENCMOV" $args >"$WORK/out" 2>"$WORK/err")
  status=$?
  set -e
  [[ $status -eq 1 ]] || fail "$args: status $status, not 1: $(cat "$WORK/err")"
  grep -q "is not a data directory of the suite (no FMPARAM.ARQ, no FMENCMOV.BKP, no BKP folder, no .ANT file): nothing done" "$WORK/err" ||
    fail "$args said: $(cat "$WORK/err")"
  [[ -z "$(ls -A "$empty")" ]] || fail "$args made $(ls -A "$empty")"
done

# A data directory that lost its parameter file: the journal there says why
# the closing did not start, and no lock file is made.
lost="$WORK/perdida"
mkdir -p "$lost/RELAT"
echo "2026-03-14T22:00:00-03:00 caixa9 10 hand-off to ZEDAZO (FM_SHARED 0 1 0)" >"$lost/RELAT/FMENCMOV.LOG"
set +e
(cd "$lost" && FM_SHARED="0 1 0" "$FMENCMOV" </dev/null >"$WORK/out" 2>"$WORK/err")
set -e
grep -q " start refused: $lost is not a data directory of the suite (no FMPARAM.ARQ): nothing done$" "$lost/RELAT/FMENCMOV.LOG" ||
  fail "the journal says: $(cat "$lost/RELAT/FMENCMOV.LOG")"
[[ "$(ls -A "$lost")" == "RELAT" ]] || fail "it made $(ls -A "$lost")"

# A data directory whose parameter file is spelled in lower case is one.
make_pharmacy --date 15/03/26
mv "$DATA/FMPARAM.ARQ" "$DATA/fmparam.arq"
set +e
(cd "$DATA" && FM_SHARED="0 1 0" "$FMENCMOV" </dev/null >"$WORK/out" 2>"$WORK/err")
set -e
grep -q "not a terminal" "$WORK/err" || fail "a data directory was refused: $(cat "$WORK/err")"
echo "not_a_data_directory: ok"
