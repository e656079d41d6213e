#!/usr/bin/env bash
# A data directory the closing may only read (a read-only mount): it cannot
# close the day, says "Erro 75" on the fatal screen, and one key returns to
# the menu, which it starts without FMLOCK.ARQ, instead of showing the same
# screen again for the lock file it cannot open.
source "$(dirname "$0")/lib/common.bash"

make_pharmacy --date 15/03/26
read_only() { mount --bind "$DATA" "$DATA" && mount -o remount,bind,ro "$DATA"; }
if ! unshare -rm bash -c "$(declare -f read_only); DATA='$DATA' read_only" 2>/dev/null; then
  echo "read_only_directory: no read-only mount can be made here: left out"
  exit 0
fi

# The closing and its tmux server in a mount namespace of their own, where
# the data directory is read-only; the stand-in menu's log lies outside it.
unshare -rm bash -c "$(declare -f read_only); DATA='$DATA' read_only &&
  tmux -L '$SOCKET' -f /dev/null new-session -d -x 80 -y 25 -s closing \
    \"cd '$DATA' && env FM_SHARED='0 1 0' FM_DRIVE_ROOT='$DATA/raiz' \
      FM_PRINTER='$WORK/impressora.prn' FM_STANDIN_BATCH=1 FM_STANDIN_LOG='$WORK/standin.log' \
      PATH='$DATA':\\\"\\\$PATH\\\" '$FMENCMOV'; echo status=\\\$?; sleep 600\""

wait_for "Erro  75 . Anote e informe a TECNOVALE. Tecle algo..." 20
keys x
wait_for_line "$WORK/standin.log" "ZEDAZO FM_SHARED=0 1 0 FMLOCK=no" 20
wait_for "status=0" 10
[[ "$(screen_text)" != *"Erro "* ]] || fail "the fatal screen came back"
echo "read_only_directory: ok"
