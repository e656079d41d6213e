#!/usr/bin/env bash
# Home, End, Insert, Delete, the page and function keys and Alt combinations,
# in the forms tmux, xterm, VT220, rxvt and the Linux console send them, at
# the date field: each is read whole and refused with the error tone, none
# leaves the closing or types a digit; the date is then typed and the
# closing goes on. TERM=xterm-256color lists none of tmux's Home and End.
source "$(dirname "$0")/lib/common.bash"

make_pharmacy --date 15/03/26
E2E_ENV="TERM=xterm-256color" start_closing
watch_output
answer_up_to_date N
wait_for "Data do Proximo Movimento ="
rung=$(bells)
keys Home End IC DC PPage NPage F1 F5 F12 M-a M-Home C-Left S-F1 BTab
# rxvt's Home and End, VT220's F1, the Linux console's F1, xterm's Home and
# End in application mode, and a key no PC has.
keys -H 1b 5b 37 7e 1b 5b 38 7e 1b 5b 31 31 7e 1b 5b 5b 41 1b 4f 48 1b 4f 46 1b 5b 39 39 7e
wait_for_bells $((rung + 1))
type_date 16/03/26
wait_for "Confirma? <S/N> ="
field=$(screen_text | sed -n 11p)
[[ "$field" == *"Data do Proximo Movimento = 16/03/26 "* ]] || fail "the field shows: $field"
[[ ! -e "$DATA/standin.log" ]] || fail "the closing left for the menu"
answer Confirma S
wait_for "Quantos itens deseja conferir? ="
echo "extended_keys: ok"
