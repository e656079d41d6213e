#!/usr/bin/env bash
# Other PCs for real: while a closing of the demo pharmacy runs, a second
# process holds, each for a few seconds, a whole-file lock on FMPARAM.ARQ
# (at the start), an exclusive open of \FRENTE\VENDA1.TXT (at the quote
# files), a whole-file lock on FMESTAT.ARQ (as the maintenance stores the
# statistics) and a lock of record 1 of FMPARFIN.ARQ (at the roll-forward).
# Each time the closing shows "Acesso bloqueado. Aguarde...", goes on once
# the lock is gone without a key, writes nothing of that file before, and
# completes with nothing lost.
source "$(dirname "$0")/lib/common.bash"

[[ -x "$HOLDLOCK" ]] || fail "no fmholdlock given"

# hold TAG DIR FILE RECLEN MODE... SECONDS: another PC takes the lock in DIR
# and keeps it; $WORK/released.TAG receives the moment it let go.
hold() {
  local tag=$1 dir=$2
  shift 2
  (
    cd "$dir"
    "$HOLDLOCK" "$@" >"$WORK/held.$tag" 2>&1 || echo "failed" >>"$WORK/held.$tag"
    date +%s.%N >"$WORK/released.$tag"
  ) &
  local i
  for ((i = 0; i < 100; i++)); do
    grep -q . "$WORK/held.$tag" 2>/dev/null && break
    sleep 0.05
  done
  grep -qx held "$WORK/held.$tag" || fail "the other PC could not take $tag: $(cat "$WORK/held.$tag")"
}

# written_after FILE TAG: FILE was last written after the holder TAG let go.
written_after() {
  local written released
  written=$(stat -c %.9Y "$DATA/$1")
  released=$(cat "$WORK/released.$2")
  awk -v w="$written" -v r="$released" 'BEGIN { exit !(w > r) }' ||
    fail "$1 written at $written, before the other PC let go at $released"
}

blocked() { wait_for "Acesso bloqueado. Aguarde..." "${1:-10}"; }

make_pharmacy --date 15/03/26
frente=$(find "$DATA/raiz" -maxdepth 1 -iname frente)
[[ -n "$frente" ]] || fail "the demo pharmacy has no FRENTE folder"
stat_before=$(sha1sum <"$DATA/FMESTAT.ARQ")

# The parameters, locked by another PC when the closing starts.
hold param "$DATA" FMPARAM.ARQ 500 whole 3
start_closing
blocked 5
wait_for "Confirma? <S/N> =" 15
[[ -e "$WORK/released.param" ]] || fail "the closing went on while FMPARAM.ARQ was locked"

# The front end's first quote file, open alone on another PC.
hold queue "$frente" VENDA1.TXT 44 exclusive 3
keys S
blocked 5
answer "Efetuar manutencao de arquivos de orcamento" S
[[ -e "$WORK/released.queue" ]] || fail "the quote files were tidied while VENDA1.TXT was held"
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

# The statistics and the financial record, locked while the maintenance and
# the roll-forward reach them: the first let go after 3 seconds, the second
# after 6, so that the closing meets each in turn.
hold stat "$DATA" FMESTAT.ARQ 16 whole 3
hold finparam "$DATA" FMPARFIN.ARQ 89 record 1 6
[[ "$(sha1sum <"$DATA/FMESTAT.ARQ")" == "$stat_before" ]] || fail "FMESTAT.ARQ changed before"
keys S
blocked 5
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes" 60
wait

written_after FMESTAT.ARQ stat
written_after FMPARFIN.ARQ finparam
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
