#!/usr/bin/env bash
# The last day of a month closed on the demo pharmacy: the month-end
# maintenance rebuilds the index and list files, rotates the histories and
# rolls the salesperson files, and the closing still ends at the menu with
# no .ANT copy left.
source "$(dirname "$0")/lib/common.bash"

make_pharmacy --month-end
list_before=$(stat -c %s "$DATA/FMPRODRL.ARQ")
customers_before=$(stat -c %s "$DATA/FMCLIRL.ARQ")
salesperson_before=$(md5sum <"$DATA/FM00019V.ARQ")
start_closing "0 1 0"

answer() {
  wait_for "$1"
  sleep 0.3
  keys "${@:2}"
}
answer "Confirma? <S/N>" S
answer "Efetuar manutencao de arquivos de orcamento?" N
answer "Prosseguir? <S/N>" S
answer "Deseja gravar back-up?" N
answer "Entre com a data do proximo movimento" 0 1 0 4 2 6
answer "Confirma? <S/N>" S
answer "VOCE MUDOU O MES OU O ANO" S
answer "Quantos itens deseja conferir?" Enter
answer "Prepare a impressora" Enter
answer "IMPRESSAO OK? PROSSEGUIR COM O ENCERRAMENTO" S
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes" 60

shopt -s nocaseglob nullglob
left=("$DATA"/*.ant)
((${#left[@]} == 0)) || fail "copies left: ${left[*]}"
[[ ! -e "$DATA/fmhistnm.arq" && -e "$DATA/fmhistum.xxx" ]] || fail "histories not rotated"
(($(stat -c %s "$DATA/FMPRODRL.ARQ") < list_before)) || fail "product list not compacted"
(($(stat -c %s "$DATA/FMCLIRL.ARQ") < customers_before)) || fail "customer list not compacted"
[[ $(md5sum <"$DATA/FM00019V.ARQ") != "$salesperson_before" ]] || fail "salesperson file not rolled"
(($(stat -c %s "$DATA/FMFINMES.ARQ") == 32)) || fail "no month record"
grep -qa "01/04/26" "$DATA/FMPARAM.ARQ" || fail "movement date not moved on"
echo "month_end: ok"
