#!/usr/bin/env bash
# A closing killed in the middle of the daily maintenance, then started
# again: the blocking box, and the ".ANT" copies intact. Then the support's
# fmencmov --restore in the same directory, and the day closed to the end.
source "$(dirname "$0")/lib/common.bash"

make_pharmacy --date 15/03/26
[[ -e "$DATA/FM00043.AMV" ]] || fail "the demo has no movements for agreement 4"
# The files the safety archive covers, with their checksums.
data_files() {
  (cd "$DATA" && find . -maxdepth 1 -type f -iname '*.a*' ! -iname fmencmov.bkp -print0 |
    sort -z | xargs -0 sha1sum)
}
data_files >"$WORK/data-before"
mkdir -p "$WORK/before"
cp "$DATA"/FMCRAVUL.ARQ "$DATA"/FM00019.ARQ "$DATA"/FM00027.ARQ "$DATA"/FM00035.ARQ "$WORK/before/"

# Another PC holds agreement 4's movements: the maintenance waits there,
# after the walk-in customers and agreements 1 to 3 were moved aside (and the
# next ones it ran ahead on, with several requests in flight).
(cd "$DATA" && exec "$HOLDLOCK" FM00043.AMV 28 whole 120) >"$WORK/hold.out" &
holder=$!
for ((i = 0; i < 50; i++)); do grep -q held "$WORK/hold.out" 2>/dev/null && break; sleep 0.1; done

start_closing
answer_up_to_date N
answer_from_date 16/03/26 "Confirma"
wait_for "Acesso bloqueado. Aguarde..." 30
pid=$(closing_pid)
[[ -n "$pid" ]] || fail "no closing process"
kill -9 "$pid"
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true

for f in FMCRAVUL FM00019 FM00027 FM00035; do
  cmp -s "$DATA/$f.ANT" "$WORK/before/$f.ARQ" || fail "$f.ANT is not the file before the closing"
done
[[ "$(param_date)" == "15/03/26" ]] || fail "the movement date moved to $(param_date)"

restart_session
wait_for "Encerramento Bloqueado. Contate imediatamente o Suporte TECNOVALE."
wait_for "Tecle Algo..."
keys Space
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes"
for f in FMCRAVUL FM00019 FM00027 FM00035; do
  cmp -s "$DATA/$f.ANT" "$WORK/before/$f.ARQ" || fail "$f.ANT changed after the blocked start"
done
# The journal says that the killed run ended without its last line, and why
# the next one was blocked.
grep -q "the previous closing on this PC (process $pid, started .*) ended without its last line: it was killed, or the power cut; its last line was \"error 70 (lock FM00043.AMV" "$DATA/RELAT/FMENCMOV.LOG" ||
  fail "the journal does not say the run was killed: $(tail -n 5 "$DATA/RELAT/FMENCMOV.LOG")"
grep -q "refused: FM00019.ANT, .* block the closing (the closing of 15/03/26 to 16/03/26 stopped in its maintenance)" "$DATA/RELAT/FMENCMOV.LOG" ||
  fail "the journal does not say why the closing was blocked: $(tail -n 5 "$DATA/RELAT/FMENCMOV.LOG")"

out=$(cd "$DATA" && env FM_DRIVE_ROOT="$DATA/raiz" "$FMENCMOV" --restore 2>&1) ||
  fail "--restore exited with $?: $out"
grep -q "maintenance mark: FMENCMOV.ANT, the closing of 15/03/26 to 16/03/26" <<<"$out" ||
  fail "--restore did not say what it found: $out"
grep -q "the day can be closed again" <<<"$out" || fail "--restore said: $out"
data_files | cmp -s - "$WORK/data-before" ||
  fail "the data files are not those before the closing: $(data_files | diff - "$WORK/data-before")"
ls "$DATA"/BKP/RESTORE-*/FMCRAVUL.ANT >/dev/null || fail "the previous versions were not kept aside"

restart_session
answer_up_to_date N
answer_from_date 16/03/26 "Confirma"
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes" 60
[[ "$(param_date)" == "16/03/26" ]] || fail "the movement date is $(param_date) after the closing"
no_leftovers
echo "killed_in_daily_maintenance: ok"
