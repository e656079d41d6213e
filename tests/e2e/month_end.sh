#!/usr/bin/env bash
# The last day of a month closed on the demo pharmacy: the month-end
# maintenance rebuilds the index and list files, rotates the histories and
# rolls the salesperson files, and the closing still ends at the menu with
# nothing of the day left.
source "$(dirname "$0")/lib/common.bash"

make_pharmacy --month-end
list_before=$(stat -c %s "$DATA/FMPRODRL.ARQ")
customers_before=$(stat -c %s "$DATA/FMCLIRL.ARQ")
salesperson_before=$(sha1sum <"$DATA/FM00019V.ARQ")
start_closing
answer_up_to_date N
answer_from_date 01/04/26 "Confirma" "ATENCAO! VOCE MUDOU O MES OU O ANO. TEM CERTEZA"
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes" 60

[[ "$(param_date)" == "01/04/26" ]] || fail "movement date is $(param_date)"
no_leftovers
[[ ! -e "$DATA/fmhistnm.arq" && -e "$DATA/fmhistum.xxx" ]] || fail "histories not rotated"
(($(stat -c %s "$DATA/FMPRODRL.ARQ") < list_before)) || fail "product list not compacted"
(($(stat -c %s "$DATA/FMCLIRL.ARQ") < customers_before)) || fail "customer list not compacted"
[[ $(sha1sum <"$DATA/FM00019V.ARQ") != "$salesperson_before" ]] || fail "salesperson not rolled"
[[ $(stat -c %s "$DATA/FMFINMES.ARQ") -eq 32 ]] || fail "FMFINMES.ARQ is not one record"
echo "month_end: ok"
