#!/usr/bin/env bash
# scripts/lab.sh as root must never touch what it did not make:
#  - a running instance survives "up" with a misspelt scenario, "up" with none, and a
#    second "up" of the same instance (its namespaces, processes and state unchanged);
#  - a namespace that "ip netns add" failed to make is not taken for the instance's
#    own: here another party makes the name just before the add, which then fails,
#    and the failed "up" removes its own namespaces but leaves that one alone.
# Exit status 77 where namespaces cannot be made.
set -euo pipefail
root=${NT_TEST_SOURCE_DIR:?}
lab="$root/scripts/lab.sh"
labroot="${NT_BUILD_DIR:?}/lab"
"$lab" check || { echo "network namespaces cannot be made here; skipped"; exit 77; }

name="ls$$"
other="lo$$"
stray="ntlab-$other-isp1"
shim=$(mktemp -d)
cleanup() {
  "$lab" -n "$name" down >/dev/null 2>&1 || true
  "$lab" -n "$other" down >/dev/null 2>&1 || true
  ip netns del "$stray" 2>/dev/null || true
  rm -rf "$shim"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Everything that tells the instance's state: its namespaces, its recorded processes
# (each still alive), its state files.
snapshot() { # name
  local inst="$labroot/$1" label pid start
  ip netns list | awk '{print $1}' | grep "^ntlab-$1-" | sort
  while read -r label pid start; do
    if kill -0 "$pid" 2>/dev/null; then echo "$label $pid alive"; else echo "$label $pid gone"; fi
  done <"$inst/pids"
  cat "$inst/scenario" "$inst/namespaces" "$inst/env"
}

"$lab" -n "$name" up servers-down >/dev/null
before=$(snapshot "$name")
grep -q "ntlab-$name-srv" <<<"$before" || fail "the instance has no servers host: $before"
grep -q "iperf .* alive" <<<"$before" || fail "the instance's iperf3 server is not running"

expect_refused() { # expected-status args...
  local want=$1 status=0
  shift
  "$lab" -n "$name" "$@" >/dev/null 2>&1 || status=$?
  [ "$status" -eq "$want" ] || fail "'up $*' ended with $status, not $want"
  [ "$(snapshot "$name")" = "$before" ] || fail "'$*' changed the running instance:
$(diff <(echo "$before") <(snapshot "$name") || true)"
}
expect_refused 2 up typo
expect_refused 2 up
expect_refused 1 up servers-down
echo "ok: the running instance survived 'up typo', 'up' and a second 'up'"

# "ip" as the lab script finds it, with one change: the add of the third namespace
# loses a race, its name made by another just before.
real_ip=$(command -v ip)
cat >"$shim/ip" <<SHIM
#!/bin/sh
if [ "\$1 \$2 \$3" = "netns add $stray" ]; then
  "$real_ip" netns add "$stray"
  echo 'Cannot create namespace file "/run/netns/$stray": File exists' >&2
  exit 1
fi
exec "$real_ip" "\$@"
SHIM
chmod +x "$shim/ip"
status=0
PATH="$shim:$PATH" "$lab" -n "$other" up servers-down >/dev/null 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "'up' went on after a namespace could not be made"
ip netns list | awk '{print $1}' | grep -qx "$stray" ||
  fail "the failed 'up' removed $stray, which it had not made"
left=$(ip netns list | awk '{print $1}' | grep "^ntlab-$other-" | grep -vx "$stray" || true)
[ -z "$left" ] || fail "the failed 'up' left its own namespaces: $left"
echo "ok: a namespace that could not be made was left to whoever made it"

"$lab" -n "$name" down >/dev/null
[ -z "$(ip netns list | awk '{print $1}' | grep "^ntlab-$name-" || true)" ] ||
  fail "'down' left namespaces of $name"
echo "ok: down"
