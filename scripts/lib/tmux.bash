# A program in a terminal of 80 x 25 of a private tmux server, typed at and
# read back as a person would: for scripts/fresh-check, scripts/readme-screens
# and the tests that run the demo or the packaged example. Source it; then
#   tmux_start NAME COMMAND   the server NAME runs COMMAND in its one pane
#   wait_for TEXT [SECONDS]   until the screen shows TEXT (default 20 s); 1 if never
#   keys KEY...               tmux send-keys
#   screen_text               the screen as text
#   tmux_stop                 ends the server and what runs in it

TMUX_SOCKET=

tmux_start() {
  TMUX_SOCKET=$1
  env -u TMUX tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -x 80 -y 25 -s main "$2"
}

tmux_stop() {
  [[ -z "$TMUX_SOCKET" ]] || env -u TMUX tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
}

screen_text() { env -u TMUX tmux -L "$TMUX_SOCKET" capture-pane -p -t main; }

keys() { env -u TMUX tmux -L "$TMUX_SOCKET" send-keys -t main "$@"; }

wait_for() {
  local text=$1 limit=${2:-20} i
  for ((i = 0; i < limit * 10; i++)); do
    if screen_text 2>/dev/null | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
  done
  return 1
}
