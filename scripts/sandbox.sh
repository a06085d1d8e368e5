#!/usr/bin/env bash
# Starts or stops the loopback stand-ins of the sandbox deployment:
#   HTTPS address echo on localhost, iperf3 servers on 127.0.0.1 and 127.0.0.2,
#   SMTP with implicit TLS and login on localhost (received mail in build/sandbox/mail).
# Usage: scripts/sandbox.sh start|stop|status
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NT_BUILD_DIR:-$root/build}
state="$build/sandbox"
py=/usr/bin/python3

value() {
  cmake -DFILE="$root/deploy/sandbox.cmake" -DNAME="$1" -DCMAKE_SOURCE_DIR="$root" \
        -DCMAKE_BINARY_DIR="$build" -P "$root/scripts/deployment_value.cmake" 2>&1
}

wait_file() { # file seconds
  for _ in $(seq $(( $2 * 10 ))); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

start_bg() { # name command...
  local name=$1; shift
  rm -f "$state/$name.ready"
  setsid "$@" >"$state/$name.log" 2>&1 &
  echo $! >"$state/$name.pid"
}

start() {
  mkdir -p "$state/mail"
  "$root/scripts/standins/make_certs.sh" "$state" >/dev/null
  stop quiet
  local https_port smtp_port user password
  https_port=$(value NT_SANDBOX_HTTPS_PORT)
  smtp_port=$(value NT_SANDBOX_SMTP_PORT)
  user=$(value NT_SMTP_USER)
  password=$(value NT_SMTP_PASSWORD)

  start_bg https "$py" "$root/scripts/standins/https_echo.py" --port "$https_port" \
    --cert "$state/server.pem" --key "$state/server.key" --mode ok \
    --ready-file "$state/https.ready" --lifetime 86400
  start_bg smtp "$py" "$root/scripts/standins/smtp_server.py" --port "$smtp_port" \
    --cert "$state/server.pem" --key "$state/server.key" --user "$user" --password "$password" \
    --maildir "$state/mail" --mode ok --ready-file "$state/smtp.ready" --lifetime 86400
  start_bg iperf1 iperf3 -s -B 127.0.0.1 -p 5201
  start_bg iperf2 iperf3 -s -B 127.0.0.2 -p 5201

  wait_file "$state/https.ready" 10 || { echo "sandbox: HTTPS echo did not start (see $state/https.log)" >&2; exit 1; }
  wait_file "$state/smtp.ready" 10 || { echo "sandbox: SMTP server did not start (see $state/smtp.log)" >&2; exit 1; }
  echo "sandbox: HTTPS echo https://localhost:$https_port/json, SMTP smtps://localhost:$smtp_port,"
  echo "         iperf3 on 127.0.0.1:5201 and 127.0.0.2:5201; received mail goes to $state/mail"
}

stop() {
  for name in https smtp iperf1 iperf2; do
    if [ -f "$state/$name.pid" ]; then
      kill -- -"$(cat "$state/$name.pid")" 2>/dev/null || kill "$(cat "$state/$name.pid")" 2>/dev/null || true
      rm -f "$state/$name.pid" "$state/$name.ready"
    fi
  done
  [ "${1:-}" = quiet ] || echo "sandbox: stand-ins stopped"
}

status() {
  for name in https smtp iperf1 iperf2; do
    if [ -f "$state/$name.pid" ] && kill -0 "$(cat "$state/$name.pid")" 2>/dev/null; then
      echo "$name: running"
    else
      echo "$name: stopped"
    fi
  done
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
