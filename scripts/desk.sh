#!/usr/bin/env bash
# The support desk on this PC, in one command: builds what is missing, stores the
# sandbox's reports (or, when the sandbox has sent none, a few sample reports of the
# repository), makes the first admin account and serves the desk on loopback.
#
#   scripts/desk.sh [--listen HOST:PORT] [--db TARGET]
#   scripts/desk.sh --live [--listen HOST:PORT] [--db TARGET]
#
# --live: the desk fetching a throwaway mailbox on loopback while a handful of
# subscribers' reports arrive in it one by one, several of them behind one router
# that loses a share of what it forwards, so that an alert opens. Its store
# (build/desk/live.sqlite unless --db says otherwise) starts empty each time.
# Ctrl-C stops the desk (and the mailbox).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NT_BUILD_DIR:-$root/build}
live=0
listen=127.0.0.1:8080
db=
while [ $# -gt 0 ]; do
  case "$1" in
    --live) live=1 ;;
    --listen) listen=${2:?--listen needs HOST:PORT}; shift ;;
    --db) db=${2:?--db needs a file or a postgresql:// URI}; shift ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "desk: unknown option $1 (see scripts/desk.sh --help)" >&2; exit 2 ;;
  esac
  shift
done

"$root/scripts/setup.sh"
"$root/scripts/build.sh"
tool="$build/reader/network-test-report"

# The store and the mailbox's files hold subscribers' personal data and a login.
umask 077
desk="$build/desk"
mkdir -p "$desk"
# Dovecot's own processes reach their folder in here; nobody else lists it.
chmod 711 "$desk"

if [ "$live" = 1 ]; then
  if [ -z "$db" ]; then
    # A store of its own, new each time, so that the watcher sees it fill from nothing.
    db="$desk/live.sqlite"
    rm -f "$db" "$db-wal" "$db-shm"
  fi
  exec /usr/bin/python3 "$root/scripts/live_desk.py" --tool "$tool" --source "$root" \
    --folder "$desk" --db "$db" --listen "$listen"
fi

db=${db:-$desk/desk.sqlite}
reports=()
[ -f "$build/sandbox/work/TEST_OUTPUT.txt" ] && reports+=("$build/sandbox/work/TEST_OUTPUT.txt")
for mail in "$build"/sandbox/mail/*.eml; do
  [ -f "$mail" ] && reports+=("$mail")
done
if [ ${#reports[@]} -eq 0 ]; then
  fixtures="$root/tests/reader/fixtures"
  echo "desk: the sandbox has no reports yet (scripts/run.sh makes them); storing the repository's sample reports"
  reports=("$fixtures/sandbox/report.eml")
  for line in bad-line clean-line home-wifi lossy-access policing-router; do
    reports+=("$fixtures/lab/$line/mail.eml")
  done
fi
echo "desk: storing ${#reports[@]} report file(s) in $db (a run stored before is left alone)"
"$tool" ingest --db "$db" "${reports[@]}"
[ -f "$db" ] && chmod 600 "$db"

if ! "$tool" users list --db "$db" | grep -q $'\tadmin\tactive\t'; then
  echo "desk: the store has no admin account yet; making one (the tool asks for its password)"
  read -r -p "desk: the admin's name [admin]: " name
  "$tool" users add "${name:-admin}" --role admin --db "$db"
fi

echo "desk: open http://$listen/ and log in; Ctrl-C stops the desk"
exec "$tool" serve --db "$db" --listen "$listen"
