#!/usr/bin/env bash
# The terminal's size: shrunk below 80 x 25 the closing shows only a request
# to enlarge it and refuses keys with the bell; grown back (here beyond 80 x
# 25) it shows the screen as it was and takes answers again, whatever LINES
# and COLUMNS say. Started too small it starts with the request.
source "$(dirname "$0")/lib/common.bash"

# The screen's 80 x 25 cells, whatever the terminal's size.
model_cells() { screen_text | head -n 25 | cut -c 1-80; }

make_pharmacy --date 15/03/26
# As from a shell that exported the size it had when it started.
E2E_ENV="LINES=25 COLUMNS=80" start_closing
watch_output
wait_for "Confirma? <S/N> ="
before=$(model_cells)

resize_terminal 70 20
wait_for "Aumente a janela para 80 x 25"
[[ $(screen_text) != *Confirma* ]] || fail "the question is still drawn on a small terminal"
rung=$(bells)
keys S
wait_for_bells $((rung + 1))

resize_terminal 100 30
wait_for "Confirma? <S/N> ="
[[ "$(model_cells)" == "$before" ]] || fail "not the screen as it was: $(diff <(echo "$before") <(model_cells))"
# The S typed on the small terminal answered nothing: N still answers the
# network warning, which leaves for the menu.
keys N
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes"
echo "  shrunk and grown back: the same screen, no answer taken"

E2E_SIZE=60x20 restart_session
wait_for "Aumente a janela para 80 x 25"
resize_terminal 80 25
wait_for "Confirma? <S/N> ="
[[ $(screen_text | sed -n 3p) == *" ENCERRAR MOVIMENTO "* ]] || fail "no frame after growing"
echo "  started too small: the request, then the screen"
echo "terminal_size: ok"
