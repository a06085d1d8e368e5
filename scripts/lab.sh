#!/usr/bin/env bash
# The line lab: a subscriber's line built of network namespaces on this machine,
#   pc -> home router -> two provider routers -> servers host,
# with the HTTPS address echo, both iperf3 servers and the SMTP stand-in on the
# servers host, and real kernel faults per scenario (lab/scenarios.sh). Every address
# is in 198.18.0.0/15; nothing is attached to the host's interfaces, no namespace
# has a route out. Needs root.
#
#   scripts/lab.sh [-n NAME] up SCENARIO      build the lab instance NAME (default "dev")
#   scripts/lab.sh [-n NAME] down             end its processes and remove its namespaces
#   scripts/lab.sh [-n NAME] status
#   scripts/lab.sh [-n NAME] exec NODE CMD... run CMD in NODE's namespace
#                                             (pc, home, isp1, isp2, srv)
#   scripts/lab.sh [-n NAME] window           the lab build of the program in the
#                                             subscriber's namespace, on $DISPLAY
#   scripts/lab.sh [-n NAME] service start|stop SERVICE   echo, mail, iperf, iperf-bb
#   scripts/lab.sh run SCENARIO [--in NODE] CMD...
#                                             a fresh instance of its own for CMD (run in
#                                             NODE's namespace when given), which finds it
#                                             in $NT_LAB_NAME and $NT_LAB_DIR; removed when
#                                             CMD ends, fails, times out or is interrupted.
#                                             Exit status 77 where namespaces cannot be made
#   scripts/lab.sh scenarios                  the scenarios and their faults
#   scripts/lab.sh check                      exit 0 when namespaces can be made here
#
# An instance's namespaces are "ntlab-NAME-NODE"; its state (what it made, the
# processes it started, logs, received mail in mail/) is in build/lab/NAME. Only
# namespaces and processes recorded there are ever removed or ended.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NT_BUILD_DIR:-$root/build}
labroot="$build/lab"
py=/usr/bin/python3
# shellcheck source=../lab/topology.sh
. "$root/lab/topology.sh"
# shellcheck source=../lab/scenarios.sh
. "$root/lab/scenarios.sh"

name=${NT_LAB_NAME:-dev}
if [ "${1:-}" = -n ]; then
  name=${2:?-n needs a name}
  shift 2
fi

use_instance() { # name
  if ! [[ $1 =~ ^[a-z0-9]{1,20}$ ]]; then
    echo "lab: an instance name is 1 to 20 lower-case letters and digits: '$1'" >&2
    exit 2
  fi
  name=$1
  inst="$labroot/$name"
  prefix="ntlab-$name-"
}

load_values() {
  mkdir -p "$build"
  local line
  declare -gA values=()
  while IFS= read -r line; do
    values[${line%%=*}]=${line#*=}
  done < <(cd "$build" && cmake -P "$root/lab/values.cmake" 2>&1)
  srv_addr=${values[NT_DESTINATION_IP]}
  iperf_addr=${values[NT_IPERF_SERVER]}
  iperf_bb_addr=${values[NT_IPERF_SERVER_BB]}
  smtp_addr=${values[NT_SMTP_SERVER]}
  smtp_port=${values[NT_SMTP_PORT]}
  https_port=${values[NT_LAB_HTTPS_PORT]}
  certs=$(dirname "${values[NT_CA_BUNDLE]}")
  local a
  for a in "$srv_addr" "$iperf_addr" "$iperf_bb_addr" "$smtp_addr"; do
    if ! lab_in_range "$a" || [ "${a%.*}" != 198.18.4 ]; then
      echo "lab: deploy/lab.cmake names '$a', which is not on the servers host's 198.18.4.0/24" >&2
      exit 1
    fi
  done
}

# --- processes ----------------------------------------------------------------------

start_in() { # node label command...
  local node=$1 label=$2
  shift 2
  mkdir -p "$inst/logs"
  # ip netns exec and setsid both exec: $! is the server itself, leading its own group.
  ip netns exec "$(ns "$node")" setsid "$@" >"$inst/logs/$label.log" 2>&1 </dev/null &
  echo "$label $! $(started_at $! || true)" >>"$inst/pids"
}

# A recorded process, ended only while it is still the one recorded (same start time).
end_recorded() { # pid start
  [ -n "${2:-}" ] && [ "$(started_at "$1" || true)" = "$2" ] && end_pid "$1"
  return 0
}

end_pid() { # pid: its group, then the pid itself, each by number
  kill -TERM -- "-$1" 2>/dev/null || kill -TERM "$1" 2>/dev/null || true
  local _
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$1" 2>/dev/null || kill -KILL "$1" 2>/dev/null || true
}

wait_until() { # seconds command...
  local n=$(($1 * 10))
  shift
  while [ "$n" -gt 0 ]; do
    "$@" && return 0
    sleep 0.1
    n=$((n - 1))
  done
  return 1
}

listens() { # address port
  in_ns srv ss -Hltn "src $1 and sport = :$2" | grep -q LISTEN
}

service_start() { # service
  case "$1" in
  echo)
    rm -f "$inst/echo.ready"
    start_in srv echo "$py" "$root/scripts/standins/https_echo.py" --host "$srv_addr" \
      --port "$https_port" --cert "$certs/ip-$srv_addr.pem" --key "$certs/ip-$srv_addr.key" \
      --mode ok --ready-file "$inst/echo.ready" --lifetime 86400
    wait_until 20 test -e "$inst/echo.ready"
    ;;
  mail)
    rm -f "$inst/mail.ready"
    mkdir -p "$inst/mail"
    start_in srv mail "$py" "$root/scripts/standins/smtp_server.py" --host "$smtp_addr" \
      --port "$smtp_port" --cert "$certs/ip-$srv_addr.pem" --key "$certs/ip-$srv_addr.key" \
      --user "${values[NT_SMTP_USER]}" --password "${values[NT_SMTP_PASSWORD]}" \
      --maildir "$inst/mail" --mode ok --ready-file "$inst/mail.ready" --lifetime 86400
    wait_until 20 test -e "$inst/mail.ready"
    ;;
  iperf | iperf-bb)
    local addr=$iperf_addr
    [ "$1" = iperf ] || addr=$iperf_bb_addr
    start_in srv "$1" iperf3 -s -B "$addr" -p 5201
    wait_until 20 listens "$addr" 5201
    ;;
  *)
    echo "lab: unknown service $1 (echo, mail, iperf, iperf-bb)" >&2
    return 2
    ;;
  esac || {
    echo "lab: $1 did not start on the servers host (see $inst/logs/$1.log)" >&2
    return 1
  }
}

service_stop() { # service
  [ -f "$inst/pids" ] || return 0
  local label pid
  while read -r label pid start; do
    [ "$label" = "$1" ] && end_recorded "$pid" "$start"
  done <"$inst/pids"
  grep -v "^$1 " "$inst/pids" >"$inst/pids.new" || true
  mv "$inst/pids.new" "$inst/pids"
}

# --- instances ----------------------------------------------------------------------

up() { # scenario
  local scenario=$1
  if ! lab_faults "$scenario" >/dev/null; then
    echo "lab: unknown scenario '$scenario'; scenarios: $(lab_scenario_names | tr '\n' ' ')" >&2
    exit 2
  fi
  load_values
  mkdir -p "$labroot"
  if ! mkdir "$inst" 2>/dev/null; then
    echo "lab: instance $name exists (scripts/lab.sh -n $name down removes it)" >&2
    exit 1
  fi
  # Only now is the instance this call's own: what undoes a failure from here on
  # (the caller's $on_made) may end its processes and remove its namespaces. Before,
  # an unknown scenario or an instance already up must leave everything as it was.
  [ -z "${on_made:-}" ] || trap "$on_made" EXIT
  echo "$scenario" >"$inst/scenario"
  [ -z "${lab_owner:-}" ] || echo "$lab_owner" >"$inst/owner"
  "$root/scripts/standins/make_certs.sh" "$certs" "$srv_addr" >/dev/null

  lab_build_network "$srv_addr" "$iperf_addr" "$iperf_bb_addr" "$smtp_addr"
  local kind args service
  while read -r kind args; do
    # shellcheck disable=SC2086
    lab_apply_fault "$kind" $args
  done < <(lab_faults "$scenario")
  for service in echo mail iperf iperf-bb; do
    if lab_service_wanted "$scenario" "$service"; then
      service_start "$service"
    fi
  done
  mkdir -p "$inst/work"
  lab_faults "$scenario" >"$inst/faults"
  lab_hops "$srv_addr" >"$inst/hops"
  cat >"$inst/env" <<ENV
NT_LAB_NAME=$name
NT_LAB_SCENARIO=$scenario
NT_LAB_DIR=$inst
NT_LAB_PC=$(ns pc)
NT_LAB_SRV=$(ns srv)
ENV
  echo "lab $name: $scenario is up; the subscriber's namespace is $(ns pc)"
}

down() {
  [ -d "$inst" ] || return 0
  local label pid start
  if [ -f "$inst/pids" ]; then
    while read -r label pid start; do end_recorded "$pid" "$start"; done <"$inst/pids"
    rm -f "$inst/pids"
  fi
  for pid in $(lab_ns_pids); do end_pid "$pid"; done
  lab_remove_network
}

status() {
  if [ ! -d "$inst" ]; then
    echo "lab $name: not up"
    return 0
  fi
  echo "lab $name: $(cat "$inst/scenario" 2>/dev/null)"
  local n label pid
  while read -r n; do echo "  namespace $n"; done <"$inst/namespaces"
  if [ -f "$inst/pids" ]; then
    while read -r label pid _; do
      if kill -0 "$pid" 2>/dev/null; then echo "  $label: running ($pid)"; else echo "  $label: ended"; fi
    done <"$inst/pids"
  fi
}

# Namespaces can be made here (root, and a kernel that allows them).
can_make_namespaces() {
  [ "$(id -u)" -eq 0 ] || return 1
  command -v nft >/dev/null && command -v tc >/dev/null || return 1
  local probe="ntlab-probe$$"
  ip netns add "$probe" 2>/dev/null || return 1
  ip netns del "$probe"
}

# The start time of a process (field 22 of its stat), which tells a pid reused.
started_at() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  set -- $stat
  echo "${20}"
}

# Instances of "run" whose lab.sh is gone without removing them (killed outright, as
# CTest does to a test past its time): their namespaces and processes are removed,
# their state folder is kept for a look.
sweep() {
  local owner pid start
  for owner in "$labroot"/*/owner; do
    [ -f "$owner" ] || continue
    read -r pid start <"$owner" || continue
    [ "$(started_at "$pid" || true)" = "$start" ] && continue
    (
      use_instance "$(basename "$(dirname "$owner")")"
      exec 8>"$inst/.sweep"
      flock -n 8 || exit 0
      [ -f "$owner" ] || exit 0
      echo "lab: removing instance $name, left behind by a run that was killed" >&2
      down
      rm -f "$owner"
    )
  done
}

# A fresh instance for one command; removed whatever way the command ends. A
# command that runs past its time (NT_LAB_TIMEOUT seconds) is ended first, so that
# the removal runs before CTest's own time-out would kill this script.
run() { # scenario [--in NODE] command...
  local scenario=$1 node=
  shift
  if [ "${1:-}" = --in ]; then
    node=$2
    shift 2
  fi
  if ! can_make_namespaces; then
    echo "lab: network namespaces cannot be made here (root, ip netns, nft and tc are needed); skipped" >&2
    exit 77
  fi
  sweep
  use_instance "t$$$(printf '%04x' $((RANDOM % 65536)))"
  local status=0 child=
  # The command leads a process group of its own (timeout's): ended as a whole.
  on_made='[ -z "$child" ] || end_pid "$child"; down; rm -f "$inst/owner"'
  trap 'exit 130' INT
  trap 'exit 143' TERM
  lab_owner="$$ $(started_at $$)"
  up "$scenario"
  export NT_LAB_NAME=$name NT_LAB_SCENARIO=$scenario NT_LAB_DIR=$inst
  export NT_LAB_PC=$(ns pc) NT_LAB_SRV=$(ns srv)
  # In the background, so that a signal ends the wait at once and the trap runs.
  [ -z "$node" ] || set -- ip netns exec "$(ns "$node")" "$@"
  timeout -k 10 "${NT_LAB_TIMEOUT:-840}" "$@" &
  child=$!
  # Recorded like a server: a sweep after this script was killed ends it too.
  echo "command $child $(started_at "$child" || true)" >>"$inst/pids"
  wait "$child" || status=$?
  child=
  down
  rm -f "$inst/owner"
  # The state (logs, received mail, the program's working folder) stays after a failure.
  [ "$status" -ne 0 ] || rm -rf "$inst"
  trap - EXIT
  return "$status"
}

cmd=${1:-}
[ $# -eq 0 ] || shift
case "$cmd" in
up)
  use_instance "$name"
  [ $# -ge 1 ] || { echo "usage: $0 up SCENARIO" >&2; exit 2; }
  on_made='status=$?; [ $status -eq 0 ] || down; exit $status'
  up "$1"
  ;;
down)
  use_instance "$name"
  down
  rm -rf "$inst"
  echo "lab $name: down"
  ;;
status)
  use_instance "$name"
  status
  ;;
exec)
  use_instance "$name"
  node=${1:?usage: $0 exec NODE CMD...}
  shift
  [ -d "$inst" ] || { echo "lab $name: not up" >&2; exit 1; }
  exec ip netns exec "$(ns "$node")" "$@"
  ;;
window)
  use_instance "$name"
  [ -d "$inst" ] || { echo "lab $name: not up" >&2; exit 1; }
  cd "$inst/work"
  exec ip netns exec "$(ns pc)" "$build/network-test-lab"
  ;;
service)
  use_instance "$name"
  load_values
  case "${1:-}" in
  start) service_start "${2:?service}" ;;
  stop) service_stop "${2:?service}" ;;
  *) echo "usage: $0 service start|stop SERVICE" >&2; exit 2 ;;
  esac
  ;;
run)
  [ $# -ge 2 ] || { echo "usage: $0 run SCENARIO CMD..." >&2; exit 2; }
  run "$@"
  ;;
scenarios)
  for s in $(lab_scenario_names); do printf '%-18s %s\n' "$s" "${lab_scenarios[$s]}"; done
  ;;
check)
  can_make_namespaces
  ;;
*)
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
  exit 2
  ;;
esac
