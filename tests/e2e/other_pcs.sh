#!/usr/bin/env bash
# Other PCs for real: while a closing of the demo pharmacy runs, a second
# process holds a whole-file lock on FMPARAM.ARQ (at the start), an exclusive
# open of \FRENTE\VENDA1.TXT (at the quote files), a whole-file lock on
# FMESTAT.ARQ (as the maintenance stores the statistics) and a lock of
# record 1 of FMPARFIN.ARQ (at the roll-forward). Each is held until the
# closing has said "Acesso bloqueado. Aguarde..." for that file (the journal
# names the file it waits on), and checked untouched then; let go, the
# closing goes on without a key and completes with nothing lost. The journal
# shows that it waited and that the same operation then succeeded.
source "$(dirname "$0")/lib/common.bash"

[[ -x "$HOLDLOCK" ]] || fail "no fmholdlock given"
JOURNAL="$DATA/RELAT/FMENCMOV.LOG"

# hold TAG DIR FILE RECLEN MODE...: another PC takes the lock in DIR and
# keeps it until release TAG.
hold() {
  local tag=$1 dir=$2
  shift 2
  (
    cd "$dir"
    "$HOLDLOCK" "$@" "until:$WORK/release.$tag" >"$WORK/held.$tag" 2>&1 ||
      echo "failed" >>"$WORK/held.$tag"
  ) &
  local i
  for ((i = 0; i < 100; i++)); do
    grep -q . "$WORK/held.$tag" 2>/dev/null && break
    sleep 0.05
  done
  grep -qx held "$WORK/held.$tag" || fail "the other PC could not take $tag: $(cat "$WORK/held.$tag")"
}
release() { touch "$WORK/release.$1"; }

# blocked_on FILE: the closing waits on FILE, saying so on the screen.
blocked_on() {
  wait_for_journal "error 70 (" 15
  wait_for_journal "$1" 15
  wait_for "Acesso bloqueado. Aguarde..." 10
}

make_pharmacy --date 15/03/26
frente=$(find "$DATA/raiz" -maxdepth 1 -iname frente)
[[ -n "$frente" ]] || fail "the demo pharmacy has no FRENTE folder"
stat_before=$(sha1sum <"$DATA/FMESTAT.ARQ")
finparam_before=$(sha1sum <"$DATA/FMPARFIN.ARQ")
queue_before=$(sha1sum <"$frente/VENDA1.TXT")

# The parameters, locked by another PC when the closing starts.
hold param "$DATA" FMPARAM.ARQ 500 whole
start_closing
blocked_on "lock FMPARAM.ARQ"
release param
wait_for "Confirma? <S/N> =" 15

# The front end's first quote file, open alone on another PC.
hold queue "$frente" VENDA1.TXT 44 exclusive
keys S
blocked_on "VENDA1.TXT"
[[ "$(sha1sum <"$frente/VENDA1.TXT")" == "$queue_before" ]] || fail "VENDA1.TXT changed while held"
release queue
answer "Efetuar manutencao de arquivos de orcamento" S
answer "Prosseguir" S
answer "Deseja gravar back-up" N

type_date 16/03/26
answer "Confirma" S
wait_for "Quantos itens deseja conferir? ="
keys 1 0 Enter
answer "Incluir produtos com estoque zero no inventario rotativo" N
wait_for "Prepare a impressora 80 colunas e tecle algo..."
keys Enter
wait_for "IMPRESSAO OK? PROSSEGUIR COM O ENCERRAMENTO? <S/N> =" 30

# The statistics and the financial record, each held until the closing
# waits on it.
hold stat "$DATA" FMESTAT.ARQ 16 whole
hold finparam "$DATA" FMPARFIN.ARQ 89 record 1
keys S
blocked_on "lock FMESTAT.ARQ"
[[ "$(sha1sum <"$DATA/FMESTAT.ARQ")" == "$stat_before" ]] || fail "FMESTAT.ARQ changed while locked"
release stat
blocked_on "lock record of FMPARFIN.ARQ"
[[ "$(sha1sum <"$DATA/FMPARFIN.ARQ")" == "$finparam_before" ]] ||
  fail "FMPARFIN.ARQ changed while locked"
release finparam
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes" 60
wait

# Each wait was a wait: the locked operation failed, then succeeded.
[[ $(grep -c 'error 70 (' "$JOURNAL") -ge 4 ]] || fail "fewer than four waits: $(cat "$JOURNAL")"
[[ $(grep -c 'error 70: succeeded after' "$JOURNAL") -ge 4 ]] ||
  fail "a wait did not end in success: $(cat "$JOURNAL")"
[[ "$(param_date)" == "16/03/26" ]] || fail "movement date is $(param_date)"
[[ $(stat -c %s "$DATA/FMESTAT.ARQ") -eq 224 ]] || fail "FMESTAT.ARQ is not 14 records"
[[ "$(sha1sum <"$DATA/FMESTAT.ARQ")" != "$stat_before" ]] || fail "FMESTAT.ARQ was not stored"
[[ $(stat -c %s "$DATA/FMPARFIN.ARQ") -eq 89 ]] || fail "FMPARFIN.ARQ is not one record"
closed=$(dd if="$DATA/FMPARFIN.ARQ" bs=1 skip=48 count=8 status=none)
[[ "$closed" == "15/03/26" ]] || fail "FMPARFIN.ARQ closed date is $closed"
[[ -s "$DATA/FMCRAVUL.ARQ" ]] || fail "walk-in receivables were not rebuilt"
no_leftovers
for title in "RELACAO DE C.I.'s" "MOV. DIARIO / TOTAIS" "INVENTARIO ROTATIVO"; do
  grep -qaF "$title" "$DATA/impressora.prn" || fail "the printout lacks $title"
done
echo "other_pcs: ok"
