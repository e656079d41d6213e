#!/usr/bin/env bash
# Taking a file back from an earlier day's kept archive while a closing runs
# in another session: refused, nothing changed and no folder made. Once that
# closing has left, the same restore goes through.
source "$(dirname "$0")/lib/common.bash"

make_pharmacy --date 15/03/26
start_closing
answer_up_to_date N
answer_from_date 16/03/26 "Confirma"
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes" 60
ls "$DATA"/BKP/*.ZIP >/dev/null 2>&1 || fail "no kept archive after the closing"
before=$(sha1sum <"$DATA/FMCRAVUL.ARQ")

restore_from() { (cd "$DATA" && env FM_DRIVE_ROOT="$DATA/raiz" "$FMENCMOV" --restore --from 15/03/26 FMCRAVUL.ARQ 2>&1); }

restart_session
wait_for "Confirma? <S/N> ="
status=0
out=$(restore_from) || status=$?
[[ $status -eq 1 ]] || fail "--restore --from during a closing exited with $status: $out"
grep -q "a closing is under way, or another PC has FMPARAM.ARQ open" <<<"$out" ||
  fail "--restore --from said: $out"
[[ "$(sha1sum <"$DATA/FMCRAVUL.ARQ")" == "$before" ]] || fail "FMCRAVUL.ARQ changed"
compgen -G "$DATA/BKP/RESTORE-*" >/dev/null && fail "a restore folder was made: $(ls "$DATA/BKP")"

keys N
for ((i = 0; i < 100; i++)); do [[ -z "$(closing_pid)" ]] && break; sleep 0.1; done
[[ -z "$(closing_pid)" ]] || fail "the closing did not leave"
out=$(restore_from) || fail "--restore --from after the closing left exited with $?: $out"
grep -q "restored" <<<"$out" || fail "--restore --from said: $out"
echo "restore_from_during_closing: ok"
