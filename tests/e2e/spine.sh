#!/usr/bin/env bash
# The real binary shows its frame in a real terminal and hands control back to
# the menu with the shared integers while FMLOCK.ARQ is open.
source "$(dirname "$0")/lib/common.bash"

make_pharmacy
start_closing "0 1 0"
wait_for " ENCERRAR MOVIMENTO "
wait_for "OBS.=>"
# ESC at the first question or key wait returns to the menu.
sleep 0.5
keys Escape
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes"
echo "spine: ok"
