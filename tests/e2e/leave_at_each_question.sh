#!/usr/bin/env bash
# ESC, or "N" where it leaves, at each question in turn: every data file is
# afterwards byte-identical to before (the front end's quote files and the
# safety archive aside, which the closing may change first).
source "$(dirname "$0")/lib/common.bash"

data_files() {
  (cd "$DATA" && find . -maxdepth 1 -type f ! -name standin.log ! -name impressora.prn \
    ! -name FMENCMOV.BKP -print0 | sort -z | xargs -0 sha1sum)
}

# leave_at NAME STEPS...: each step is "question=KEY", "date=dd/mm/yy",
# "count=KEYS", "printer=KEY" or "keys=KEYS" (typed at once).
leave_at() {
  local name=$1
  shift
  rm -rf "$DATA"
  make_pharmacy --date 15/03/26
  data_files >"$WORK/before"
  restart_session
  local step
  for step in "$@"; do
    case "$step" in
      date=*) type_date "${step#date=}" ;;
      count=*) wait_for "Quantos itens deseja conferir? ="; keys ${step#count=} ;;
      printer=*) wait_for "Prepare a impressora"; keys "${step#printer=}" ;;
      keys=*) keys ${step#keys=} ;;
      *=*) answer "${step%=*}" "${step##*=}" ;;
    esac
  done
  wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes"
  data_files >"$WORK/after"
  diff "$WORK/before" "$WORK/after" >/dev/null || fail "$name changed: $(diff "$WORK/before" "$WORK/after")"
  echo "  $name: nothing changed"
}

Q=Confirma E="Efetuar manutencao de arquivos de orcamento" P=Prosseguir B="Deseja gravar back-up"
Z="Incluir produtos com estoque zero no inventario rotativo"
I="IMPRESSAO OK? PROSSEGUIR COM O ENCERRAMENTO"
up_to_date=("$Q=S" "$E=S" "$P=S" "$B=N")

leave_at "N at the network warning" "$Q=N"
leave_at "ESC at the network warning" "$Q=Escape"
leave_at "ESC at the quote maintenance, then N" "$Q=S" "$E=Escape" "$P=N"
leave_at "ESC at Prosseguir" "$Q=S" "$E=N" "$P=Escape"
leave_at "ESC at the backup offer" "$Q=S" "$E=S" "$P=S" "$B=Escape"
leave_at "ESC at the date" "${up_to_date[@]}" "date=16" "keys=Escape"
leave_at "ESC at the date's Confirma" "${up_to_date[@]}" "date=16/03/26" "$Q=Escape"
leave_at "ESC at the inventory count" "${up_to_date[@]}" "date=16/03/26" "$Q=S" "count=Escape"
leave_at "ESC at the zero-stock question" "${up_to_date[@]}" "date=16/03/26" "$Q=S" "count=5 Enter" "$Z=Escape"
leave_at "ESC at the printer" "${up_to_date[@]}" "date=16/03/26" "$Q=S" "count=Enter" "printer=Escape"
leave_at "N to the printout" "${up_to_date[@]}" "date=16/03/26" "$Q=S" "count=Enter" "printer=Enter" "$I=N"
leave_at "ESC to the printout" "${up_to_date[@]}" "date=16/03/26" "$Q=S" "count=Enter" "printer=Enter" "$I=Escape"
echo "leave_at_each_question: ok"
