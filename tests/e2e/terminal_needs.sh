#!/usr/bin/env bash
# What the closing needs of its terminal. Without a terminal, or on one that
# cannot place the cursor or show colours, or of a type nobody knows, it says
# so in one line on standard error, ends with status 4 and leaves every data
# file as it was. In a locale that is not UTF-8 it draws its frame with the
# terminal's own line drawing and sends no byte beyond ASCII.
source "$(dirname "$0")/lib/common.bash"

# Started as the menu starts it, so that nothing but the terminal stops it.
AS_FROM_THE_MENU="FM_SHARED='0 1 0' FM_STANDIN_BATCH=1 FM_STANDIN_LOG='$DATA/standin.log'"

# closing_on ENV...: the closing on a terminal of its own, with `env` taking
# ENV ("TERM=dumb", "-u TERM"); waits for it to end. Its status is then in
# $WORK/status, its standard error in $WORK/err.
closing_on() {
  rm -f "$WORK/status" "$WORK/err"
  tmux -L "$SOCKET" kill-server 2>/dev/null || true
  SESSIONS=$((SESSIONS + 1))
  SOCKET="fm-e2e-$$-$SESSIONS"
  tmux -L "$SOCKET" -f /dev/null new-session -d -x 80 -y 25 -s closing \
    "cd '$DATA' && env $* $AS_FROM_THE_MENU PATH='$DATA':\"\$PATH\" \
      '$FMENCMOV' 2>'$WORK/err'; echo \$? >'$WORK/status.new'; mv '$WORK/status.new' '$WORK/status'; sleep 600"
  local i
  for ((i = 0; i < 200; i++)); do
    [[ -e "$WORK/status" ]] && return 0
    sleep 0.1
  done
  fail "the closing with $* did not end"
}

# refused WHAT SAYS [ADVICE]: the closing ended with status 4 and one line
# that says SAYS and ADVICE (what to set).
refused() {
  local what=$1 says=$2 advice=${3:-"set TERM to the terminal's type, e.g. TERM=xterm-256color"}
  local status lines
  status=$(cat "$WORK/status")
  [[ "$status" == 4 ]] || fail "$what: status $status, not 4"
  lines=$(wc -l <"$WORK/err")
  [[ "$lines" == 1 ]] || fail "$what: $lines lines on standard error: $(cat "$WORK/err")"
  grep -qF -- "$says" "$WORK/err" || fail "$what: the message does not say '$says': $(cat "$WORK/err")"
  grep -qF -- "$advice" "$WORK/err" || fail "$what: the message does not say '$advice'"
  echo "  $what: $(cat "$WORK/err")"
}

make_pharmacy --date 15/03/26
snapshot_data "$WORK/before"

status=0
(cd "$DATA" && FM_SHARED='0 1 0' FM_STANDIN_BATCH=1 FM_STANDIN_LOG="$DATA/standin.log" \
  PATH="$DATA:$PATH" TERM=xterm-256color timeout 20 "$FMENCMOV" </dev/null >/dev/null \
  2>"$WORK/err") || status=$?
echo "$status" >"$WORK/status"
refused "no terminal" "standard input and output are not a terminal" \
  "start the closing in a terminal"

closing_on TERM=dumb
refused "TERM=dumb" "TERM=dumb cannot place the cursor"
closing_on TERM=vt100
refused "TERM=vt100" "TERM=vt100 shows no colours"
closing_on TERM=no-such-terminal
refused "an unknown TERM" "TERM=no-such-terminal is not known here"
closing_on -u TERM
refused "no TERM" "TERM is not set"

# Each refused start is in the journal with its reason; nothing else changed.
journal="$DATA/RELAT/FMENCMOV.LOG"
[[ $(grep -c " start refused: " "$journal") -eq 5 ]] ||
  fail "the journal has not each refused start: $(cat "$journal")"
grep -q " start refused: TERM is not set" "$journal" || fail "the journal says: $(cat "$journal")"
snapshot_data "$WORK/after"
grep -v "RELAT/FMENCMOV.LOG" "$WORK/before" >"$WORK/before.data" || true
grep -v "RELAT/FMENCMOV.LOG" "$WORK/after" >"$WORK/after.data" || true
diff "$WORK/before.data" "$WORK/after.data" >/dev/null ||
  fail "the data changed: $(diff "$WORK/before.data" "$WORK/after.data")"
[[ ! -e "$DATA/standin.log" ]] || fail "the closing handed over: $(cat "$DATA/standin.log")"
echo "  every data file as it was"

E2E_ENV="LC_ALL=C" restart_session
watch_output
wait_for "Confirma? <S/N> ="
# Row 3, the frame's separator under the title: the line-drawing set (shift
# out) with its tee and horizontal line.
separator=$(tmux -L "$SOCKET" capture-pane -p -e -t closing | sed -n 3p)
[[ "$separator" == $'\x0e'"tqqq"* ]] || fail "row 3 is not drawn in line drawing: $(cat -v <<<"$separator")"
LC_ALL=C grep -q $'[\x80-\xff]' "$WORK/output" && fail "bytes beyond ASCII went to the terminal"
keys Escape
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes"
echo "  LC_ALL=C: the terminal's own line drawing"
echo "terminal_needs: ok"
