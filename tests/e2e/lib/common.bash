# Shared helpers of the end-to-end tests: each test makes a fresh demo
# pharmacy, runs the real closing in a private tmux server, types like a user
# and reads the screen back.
set -euo pipefail

FMENCMOV=$(realpath "$1")
FMDEMO=$(realpath "$2")
HOLDLOCK=$(realpath "${3:-/dev/null}")
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
WORK=$(mktemp -d /tmp/fm-e2e-XXXXXX)
SOCKET="fm-e2e-$$"
DATA="$WORK/dados"
export TZ=UTC

cleanup() {
  tmux -L "$SOCKET" kill-server 2>/dev/null || true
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
start_closing() {
  local shared=${1:-0 1 0}
  tmux -L "$SOCKET" -f /dev/null new-session -d -x 80 -y 25 -s closing \
    "cd '$DATA' && env FM_SHARED='$shared' FM_DRIVE_ROOT='$DATA/raiz' \
      FM_PRINTER='$DATA/impressora.prn' FM_STANDIN_BATCH=1 FM_STANDIN_LOG='$DATA/standin.log' \
      FM_DEMO_CLOSING='$FMENCMOV' PATH='$DATA':\"\$PATH\" '$FMENCMOV'; sleep 600"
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

# wait_for_log TEXT [seconds]
wait_for_log() {
  local text=$1 limit=${2:-20} i
  for ((i = 0; i < limit * 10; i++)); do
    if grep -qF -- "$text" "$DATA/standin.log" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  fail "stand-in log never said '$text'"
}

keys() { tmux -L "$SOCKET" send-keys -t closing "$@"; }
