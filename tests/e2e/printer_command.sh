#!/usr/bin/env bash
# A printer command that refuses the printout, as lp does for a queue that is
# not there: in a real terminal the closing shows the printer message, never
# lp's words, and does not ask "IMPRESSAO OK?" as if it had printed; the
# journal has what lp said. A key runs the command again with the whole
# printout, and the closing goes on.
source "$(dirname "$0")/lib/common.bash"

make_pharmacy --date 15/03/26
cat >"$WORK/spooler" <<SH
n=\$(cat "$WORK/count" 2>/dev/null || echo 0)
n=\$((n + 1)); echo \$n >"$WORK/count"
cat >"$WORK/job.\$n"
if [ \$n -eq 1 ]; then
  echo 'lp: The printer or class does not exist.' >&2; exit 1
fi
echo 'request id is Caixa-7 (1 file(s))'
SH
E2E_ENV="FM_PRINTER='|sh $WORK/spooler'" start_closing
answer_up_to_date N
type_date 16/03/26
answer "Confirma" S
wait_for "Quantos itens deseja conferir? ="
keys 1 0 Enter
answer "Incluir produtos com estoque zero no inventario rotativo" N
wait_for "Prepare a impressora 80 colunas e tecle algo..."
keys Enter

wait_for "Impressora desativada. Verifique. Tecle algo..." 60
wait_for_journal "exited with status 1: lp: The printer or class does not exist.): shown to the user"
! screen_text | grep -q "The printer or class" || fail "lp's words are on the screen"
! screen_text | grep -q "IMPRESSAO OK?" || fail "the closing asked as if it had printed"
keys Enter
answer "IMPRESSAO OK? PROSSEGUIR COM O ENCERRAMENTO" S
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes" 60

[[ "$(param_date)" == "16/03/26" ]] || fail "movement date is $(param_date)"
cmp -s "$WORK/job.1" "$WORK/job.2" || fail "the retry did not send the whole printout again"
for title in "RELACAO DE C.I.'s" "MOV. DIARIO / TOTAIS" "INVENTARIO ROTATIVO"; do
  grep -qaF "$title" "$WORK/job.2" || fail "the printout lacks $title"
done
wait_for_journal "printer command said: request id is Caixa-7 (1 file(s))"
echo "printer_command: ok"
