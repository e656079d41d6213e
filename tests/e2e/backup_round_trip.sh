#!/usr/bin/env bash
# "S" to the backup: the stand-in backup program copies the data files and
# starts the closing again with ChainStatus -5, which goes from its guard to
# the date entry and completes.
source "$(dirname "$0")/lib/common.bash"

make_pharmacy --date 15/03/26
cp "$DATA/FMCRAVUL.ARQ" "$WORK/FMCRAVUL.before"
start_closing
answer_up_to_date S
wait_for_log "FMBACKUP FM_SHARED=-5 1 0 FMLOCK=yes"
# The restarted closing asks neither the network warning nor the backup.
answer_from_date 16/03/26 "Confirma"
wait_for_log "ZEDAZO FM_SHARED=-5 1 0 FMLOCK=yes" 60

cmp -s "$DATA/backup/FMCRAVUL.ARQ" "$WORK/FMCRAVUL.before" || fail "the backup lacks FMCRAVUL.ARQ"
unzip -tq "$DATA/FMENCMOV.BKP" >/dev/null || fail "FMENCMOV.BKP does not test"
[[ "$(param_date)" == "16/03/26" ]] || fail "movement date is $(param_date)"
[[ $(grep -c "^FMBACKUP" "$DATA/standin.log") -eq 1 ]] || fail "the backup ran more than once"
no_leftovers
echo "backup_round_trip: ok"
