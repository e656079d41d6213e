#!/usr/bin/env bash
# A mid-month closing of the demo pharmacy, every question answered as a user
# would, then the files checked.
source "$(dirname "$0")/lib/common.bash"

make_pharmacy --date 15/03/26
start_closing
answer_up_to_date N
answer_from_date 16/03/26 "Confirma"
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes" 60

[[ "$(param_date)" == "16/03/26" ]] || fail "movement date is $(param_date)"
[[ $(stat -c %s "$DATA/FMESTAT.ARQ") -eq 224 ]] || fail "FMESTAT.ARQ is not 14 records"
[[ $(stat -c %s "$DATA/FMPARFIN.ARQ") -eq 89 ]] || fail "FMPARFIN.ARQ is not one record"
closed=$(dd if="$DATA/FMPARFIN.ARQ" bs=1 skip=48 count=8 status=none)
[[ "$closed" == "15/03/26" ]] || fail "FMPARFIN.ARQ closed date is $closed"
[[ -s "$DATA/FMCRAVUL.ARQ" ]] || fail "walk-in receivables were not rebuilt"
[[ ! -e "$DATA/FMFINMES.ARQ" ]] || fail "FMFINMES.ARQ written without a month change"
no_leftovers
for title in "RELACAO DE C.I.'s" "MOV. DIARIO / TOTAIS" "INVENTARIO ROTATIVO"; do
  grep -qaF "$title" "$DATA/impressora.prn" || fail "the printout lacks $title"
done
echo "closing_mid_month: ok"
