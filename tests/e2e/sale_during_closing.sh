#!/usr/bin/env bash
# A sale made on another PC while the closing waits at "IMPRESSAO OK?": a
# till that locks before it writes is kept waiting, one that does not lock
# appends a record to FMVVISTA.AMV. After the hand-off that record is the
# new day's FMVVISTA.AMV, the day's printout and figures without it, and the
# next day's closing prints it.
source "$(dirname "$0")/lib/common.bash"

[[ -x "$HOLDLOCK" ]] || fail "no fmholdlock given"
JOURNAL="$DATA/RELAT/FMENCMOV.LOG"

make_pharmacy --date 15/03/26
start_closing
answer_up_to_date N
type_date 16/03/26
answer "Confirma" S
wait_for "Quantos itens deseja conferir? ="
keys 1 0 Enter
answer "Incluir produtos com estoque zero no inventario rotativo" N
wait_for "Prepare a impressora 80 colunas e tecle algo..."
keys Enter
wait_for "IMPRESSAO OK? PROSSEGUIR COM O ENCERRAMENTO? <S/N> =" 30
# The safety archive, written meanwhile, is whole (it refuses a file that
# changes while it reads it).
for ((i = 0; i < 100; i++)); do [[ -e "$DATA/FMENCMOV.BKP" ]] && break; sleep 0.1; done
[[ -e "$DATA/FMENCMOV.BKP" ]] || fail "no safety archive"

# A till that locks the file to write cannot: the closing holds it.
if out=$(cd "$DATA" && "$HOLDLOCK" FMVVISTA.AMV 20 whole 0 2>&1); then
  fail "another PC could lock FMVVISTA.AMV to write while the closing holds it"
fi
grep -q "error 70" <<<"$out" || fail "the locking till failed otherwise: $out"
# One that does not lock appends its sale: C.I. 987654, 12.50, no discount.
size_before=$(stat -c %s "$DATA/FMVVISTA.AMV")
printf '\x60\x20\x71\x49\x00\x00\x00\x00\x00\x00\x29\x40\x00\x00\x00\x00\x00\x00\x00\x00' \
  >"$WORK/sale"
cat "$WORK/sale" >>"$DATA/FMVVISTA.AMV"
keys S
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes" 60

[[ "$(param_date)" == "16/03/26" ]] || fail "movement date is $(param_date)"
[[ -e "$DATA/FMVVISTA.AMV" ]] || fail "the sale's FMVVISTA.AMV was deleted"
cmp -s "$DATA/FMVVISTA.AMV" "$WORK/sale" || fail "FMVVISTA.AMV is not the sale alone"
grep -qF "FMVVISTA.AMV: 1 record appended after the $((size_before / 20)) records the closing read, moved on to 16/03/26" \
  "$JOURNAL" || fail "the journal does not say so: $(cat "$JOURNAL")"
grep -qaF "987654" "$DATA/impressora.prn" && fail "the day's printout shows the sale"
left=$(cd "$DATA" && find . -maxdepth 1 -type f \( -iname '*.amv' -o -iname '*.ant' -o -iname 'fmcaixa.arq' \) ! -name FMVVISTA.AMV)
[[ -z "$left" ]] || fail "left over: $left"

# The next day's closing counts it.
restart_session
answer_up_to_date N
answer_from_date 17/03/26 "Confirma"
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes" 60
[[ "$(param_date)" == "17/03/26" ]] || fail "movement date is $(param_date) after the next closing"
grep -qaF "987654" "$DATA/impressora.prn" || fail "the next day's printout lacks the sale"
no_leftovers
echo "sale_during_closing: ok"
