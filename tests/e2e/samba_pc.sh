#!/usr/bin/env bash
# A DOS PC of the shop, for real: a file server of the test's own (smbd on
# 127.0.0.1) shares the demo pharmacy's data directory, and an SMB client
# plays a PC of the suite that has an agreement's entry file open with a DOS
# deny-all open, as the suite's older programs open it. The closing, run on
# the local files, waits for it in its maintenance with "Acesso bloqueado.
# Aguarde..." (the journal names the file), goes on by itself once the PC
# has written one more entry and closed the file, and that entry is in the
# rebuilt file.
source "$(dirname "$0")/lib/common.bash"

SMBD=$(command -v smbd || echo /usr/sbin/smbd)
[[ -x "$SMBD" ]] || fail "no smbd: scripts/bootstrap installs samba"
JOURNAL="$DATA/RELAT/FMENCMOV.LOG"

make_pharmacy --date 15/03/26
agreement=$(find "$DATA" -maxdepth 1 -iname FM00019.ARQ -printf '%f\n')
[[ -n "$agreement" ]] || fail "the demo pharmacy has no agreement FM00019"

# The file server, with the settings the README asks for.
home="$WORK/samba"
mkdir -p "$home"/{private,lock,state,cache,pid,ncalrpc}
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user=$(id -un)
cat >"$home/smb.conf" <<CONF
[global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = $port
  disable netbios = yes
  server min protocol = NT1
  private dir = $home/private
  lock directory = $home/lock
  state directory = $home/state
  cache directory = $home/cache
  pid directory = $home/pid
  ncalrpc dir = $home/ncalrpc
  log file = $home/smbd.log
  map to guest = Bad User
  guest account = $user
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[data]
  path = $DATA
  guest ok = yes
  read only = no
  force user = $user
  posix locking = yes
  strict locking = yes
  kernel share modes = no
CONF
"$SMBD" --foreground -s "$home/smb.conf" </dev/null >"$home/smbd.out" 2>&1 &
smbd_pid=$!
stop_smbd() {
  kill -TERM "$smbd_pid" 2>/dev/null || true
  wait "$smbd_pid" 2>/dev/null || true
}
trap 'stop_smbd; cleanup' EXIT
for ((i = 0; i < 200; i++)); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.05
done
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || fail "smbd did not start: $(cat "$home"/smbd.*)"

# The PC, one command a line, one answer a line.
coproc PC { /usr/bin/python3 "$REPO/tests/fixtures/smb_pc.py" "$port" smb1 data 2>"$WORK/pc.err"; }
pc() {
  echo "$1" >&"${PC[1]}"
  local reply
  read -r -t 30 reply <&"${PC[0]}" || reply="(no answer)"
  [[ "$reply" == ok ]] || fail "the PC, at \"$1\": $reply $(cat "$WORK/pc.err")"
}
read -r -t 30 ready <&"${PC[0]}" || true
[[ "${ready:-}" == ready ]] || fail "the PC did not connect: $(cat "$WORK/pc.err")"
pc "open $agreement denyall"

start_closing
answer_up_to_date N
answer_from_date 16/03/26 "Confirma"

wait_for_journal "error 70 (open exclusive $agreement" 60
wait_for "Acesso bloqueado. Aguarde..." 10
[[ -z "$(find "$DATA" -maxdepth 1 -iname FM00019.ANT)" ]] ||
  fail "the entry file was moved aside while the PC had it open"

# One more open entry of the agreement, for the highest account code, at
# the end of the file the PC has open.
entry=$(/usr/bin/python3 -c 'import struct
print(struct.pack("<h9sh d2s5s", 30000, b"PC-DOS-E2E", 1, 12.5, b"zz", b"12345").hex())')
pc "write $(stat -c %s "$DATA/$agreement") $entry"
pc "close"
wait_for_log "ZEDAZO FM_SHARED=0 1 0 FMLOCK=yes" 60

grep -q "error 70: succeeded after" "$JOURNAL" || fail "no wait ended: $(cat "$JOURNAL")"
[[ "$(param_date)" == "16/03/26" ]] || fail "movement date is $(param_date)"
rebuilt=$(od -An -tx1 -v "$DATA/$agreement" | tr -d ' \n')
# The highest code comes last among the open entries kept.
[[ "$rebuilt" == *"$entry" ]] || fail "the PC's entry is not at the end of the rebuilt $agreement"
no_leftovers
echo "samba_pc: ok"
