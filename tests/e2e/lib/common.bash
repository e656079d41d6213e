# Shared helpers of the end-to-end tests: each test makes a fresh demo
# pharmacy, runs the real closing in a private tmux server, types like a user
# and reads the screen back.
set -euo pipefail

FMENCMOV=$(realpath "$1")
FMDEMO=$(realpath "$2")
HOLDLOCK=$(realpath "${3:-/dev/null}")
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
WORK=$(mktemp -d /tmp/fm-e2e-XXXXXX)
SOCKET="fm-e2e-$$-0"
DATA="$WORK/dados"
export TZ=UTC

SESSIONS=0
cleanup() {
  local n
  for ((n = 0; n <= SESSIONS; n++)); do tmux -L "fm-e2e-$$-$n" kill-server 2>/dev/null || true; done
  if [[ -n "${KEEP_E2E:-}" ]]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen:" >&2
  screen_text >&2 || true
  echo "--- stand-in log:" >&2
  cat "$DATA/standin.log" >&2 2>/dev/null || true
  exit 1
}

# make_pharmacy [fmdemo options...]
make_pharmacy() {
  mkdir -p "$DATA"
  "$FMDEMO" "$DATA" "$@"
  cp "$REPO/tools/standins/ZEDAZO" "$REPO/tools/standins/FMBACKUP" "$DATA/"
}

# start_closing [FM_SHARED value]
# E2E_SIZE (columns x rows, 80x25 unless set) is the terminal's size; E2E_ENV
# holds more variables for the closing ("TERM=xterm-256color LC_ALL=C").
start_closing() {
  local shared=${1:-0 1 0} size=${E2E_SIZE:-80x25}
  tmux -L "$SOCKET" -f /dev/null new-session -d -x "${size%x*}" -y "${size#*x}" -s closing \
    "cd '$DATA' && env FM_SHARED='$shared' FM_DRIVE_ROOT='$DATA/raiz' \
      FM_PRINTER='$DATA/impressora.prn' FM_STANDIN_BATCH=1 FM_STANDIN_LOG='$DATA/standin.log' \
      FM_DEMO_CLOSING='$FMENCMOV' PATH='$DATA':\"\$PATH\" ${E2E_ENV:-} '$FMENCMOV'; sleep 600"
}

# resize_terminal COLUMNS ROWS
resize_terminal() { tmux -L "$SOCKET" resize-window -t closing -x "$1" -y "$2"; }

# watch_output: from now on, everything the closing writes to its terminal
# goes to $WORK/output as well.
watch_output() {
  : >"$WORK/output"
  tmux -L "$SOCKET" pipe-pane -O -t closing "cat >>'$WORK/output'"
}

# bells: how many bells (the console's sound) the closing has rung since
# watch_output.
bells() { tr -cd '\a' <"$WORK/output" | wc -c; }

# wait_for_bells COUNT [seconds]
wait_for_bells() {
  local count=$1 limit=${2:-20} i
  for ((i = 0; i < limit * 10; i++)); do
    if (($(bells) >= count)); then return 0; fi
    sleep 0.1
  done
  fail "heard $(bells) bells, not $count, within ${limit}s"
}

screen_text() { tmux -L "$SOCKET" capture-pane -p -t closing; }

# wait_for TEXT [seconds]
wait_for() {
  local text=$1 limit=${2:-20} i
  for ((i = 0; i < limit * 10; i++)); do
    if screen_text | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
  done
  fail "did not see '$text' within ${limit}s"
}

# wait_for_line FILE TEXT [seconds]: FILE has a line holding TEXT.
wait_for_line() {
  local file=$1 text=$2 limit=${3:-20} i
  for ((i = 0; i < limit * 10; i++)); do
    if grep -qF -- "$text" "$file" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  fail "$file never said '$text': $(cat "$file" 2>/dev/null)"
}

# wait_for_log TEXT [seconds]: the stand-in programs' log.
wait_for_log() { wait_for_line "$DATA/standin.log" "$@"; }

# wait_for_journal TEXT [seconds]: the closing's journal.
wait_for_journal() { wait_for_line "$DATA/RELAT/FMENCMOV.LOG" "$@"; }

keys() { tmux -L "$SOCKET" send-keys -t closing "$@"; }

# answer QUESTION KEY: waits for the question on the status line, answers it.
answer() {
  wait_for "$1? <S/N> ="
  keys "$2"
}

# The date field: types the six digits of dd/mm/yy.
type_date() {
  wait_for "Data do Proximo Movimento ="
  local digits=${1//\//}
  local i
  for ((i = 0; i < ${#digits}; i++)); do keys "${digits:i:1}"; done
}

# param_date: the movement date stored in FMPARAM.ARQ (offset 81, 8 bytes).
param_date() { dd if="$DATA/FMPARAM.ARQ" bs=1 skip=81 count=8 status=none; }

# snapshot_data FILE: every data file's name and checksum, sorted.
snapshot_data() {
  (cd "$DATA" && find . -type f ! -name standin.log ! -name impressora.prn -print0 |
    sort -z | xargs -0 sha1sum) >"$1"
}

# no_leftovers: no .AMV, .ANT or FMCAIXA.ARQ in the data directory.
no_leftovers() {
  local left
  left=$(cd "$DATA" && find . -maxdepth 1 -type f \( -iname '*.amv' -o -iname '*.ant' -o -iname 'fmcaixa.arq' \))
  [[ -z "$left" ]] || fail "left over: $left"
}

# The closing's process in the pane (the child of the pane's shell).
closing_pid() {
  local shell
  shell=$(tmux -L "$SOCKET" display-message -p -t closing '#{pane_pid}')
  pgrep -P "$shell" -x "$(basename "$FMENCMOV")" | head -n 1
}

# A new closing in a tmux server of its own: a server whose last session
# was just killed may still be exiting when the next one is asked for.
restart_session() {
  tmux -L "$SOCKET" kill-server 2>/dev/null || true
  SESSIONS=$((SESSIONS + 1))
  SOCKET="fm-e2e-$$-$SESSIONS"
  rm -f "$DATA/standin.log"
  start_closing "$@"
}

# The answers of a closing up to the date entry, with a given answer to the
# backup offer.
answer_up_to_date() {
  answer "Confirma" S
  answer "Efetuar manutencao de arquivos de orcamento" S
  answer "Prosseguir" S
  answer "Deseja gravar back-up" "${1:-N}"
}

# The answers from the date to the end: date, its questions, count sheet of
# 10 products, printer, paper.
answer_from_date() {
  local date=$1
  shift
  type_date "$date"
  local question
  for question in "$@"; do answer "$question" S; done
  wait_for "Quantos itens deseja conferir? ="
  keys 1 0 Enter
  answer "Incluir produtos com estoque zero no inventario rotativo" N
  wait_for "Prepare a impressora 80 colunas e tecle algo..."
  keys Enter
  answer "IMPRESSAO OK? PROSSEGUIR COM O ENCERRAMENTO" S
}
