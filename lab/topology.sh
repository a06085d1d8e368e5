# The lab's network: five namespaces joined by veth pairs, all in 198.18.0.0/15.
# Sourced by scripts/lab.sh; every function works on the instance in $inst (its
# state folder) whose namespaces are named "$prefix<node>".
#
#   pc --- home ==access== isp1 --- isp2 --- srv
#   subscriber  home router   provider routers  servers host
#
# The home router hides the subscriber's LAN behind its WAN address (masquerade), as
# a home router does. No namespace has a default route: each knows 198.18.0.0/15 and
# nothing else, so a packet for any other address is refused at once ("Network is
# unreachable") instead of leaving. Nothing is attached to the host's interfaces:
# each veth pair is created directly inside its two namespaces.

lab_nodes=(pc home isp1 isp2 srv)
lab_routers=(home isp1 isp2)

# node:interface address/prefix, one link a line: "A IF_A ADDR_A B IF_B ADDR_B"
lab_links=(
  "pc eth0 198.18.1.100/24 home lan 198.18.1.1/24"
  "home wan 198.18.2.2/24 isp1 access 198.18.2.1/24"
  "isp1 core 198.18.3.1/24 isp2 core 198.18.3.2/24"
  "isp2 dc 198.18.4.1/24 srv eth0 SRV/24"
)
# node: routes beyond its own links
lab_routes=(
  "pc 198.18.0.0/15 via 198.18.1.1"
  "home 198.18.0.0/15 via 198.18.2.1"
  "isp1 198.18.4.0/24 via 198.18.3.2"
  "isp2 198.18.2.0/24 via 198.18.3.1"
  "srv 198.18.0.0/15 via 198.18.4.1"
)
# The access link's two ends: the provider's side sends towards the subscriber.
lab_access_down=(isp1 access)
lab_access_up=(home wan)

ns() { echo "$prefix$1"; }
in_ns() { # node command...
  local node=$1
  shift
  ip netns exec "$(ns "$node")" "$@"
}

lab_in_range() { # address: inside 198.18.0.0/15?
  [[ $1 =~ ^198\.1[89]\.[0-9]{1,3}\.[0-9]{1,3}$ ]]
}

# Makes one namespace and records it at once, so that a failure right after still
# removes it. A name that exists already is not ours: stop without touching it. Only
# a namespace that "ip netns add" made is recorded: one it failed to make (another
# made the name meanwhile, or the kernel refused) is left alone.
lab_make_ns() { # node
  local name
  name=$(ns "$1")
  if ip netns list | awk '{print $1}' | grep -qx "$name"; then
    echo "lab: namespace $name exists and is not this instance's; nothing done to it" >&2
    return 1
  fi
  # Called as "lab_make_ns ... || return 1", where errexit does not hold: test it here.
  if ! ip netns add "$name"; then
    echo "lab: namespace $name could not be made; nothing done to it" >&2
    return 1
  fi
  echo "$name" >>"$inst/namespaces"
  in_ns "$1" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 &&
    ip -n "$name" link set lo up
}

lab_build_network() { # servers-host addresses...
  local node link a ia aa b ib ab srv_first=$1
  for node in "${lab_nodes[@]}"; do
    lab_make_ns "$node" || return 1
  done
  for node in "${lab_routers[@]}"; do
    in_ns "$node" sysctl -qw net.ipv4.ip_forward=1
  done
  for link in "${lab_links[@]}"; do
    read -r a ia aa b ib ab <<<"${link//SRV/$srv_first}"
    ip -n "$(ns "$a")" link add "$ia" type veth peer name "$ib" netns "$(ns "$b")"
    ip -n "$(ns "$a")" addr add "$aa" dev "$ia"
    ip -n "$(ns "$b")" addr add "$ab" dev "$ib"
    ip -n "$(ns "$a")" link set "$ia" up
    ip -n "$(ns "$b")" link set "$ib" up
  done
  shift
  local extra
  for extra in "$@"; do
    [ "$extra" = "$srv_first" ] || ip -n "$(ns srv)" addr add "$extra/24" dev eth0
  done
  local route
  for route in "${lab_routes[@]}"; do
    read -r node rest <<<"$route"
    # shellcheck disable=SC2086
    ip -n "$(ns "$node")" route add $rest
  done
  in_ns home nft -f - <<'NFT'
table ip home_nat {
  chain postrouting {
    type nat hook postrouting priority srcnat; policy accept;
    oifname "wan" masquerade
  }
}
NFT
}

# The path from the subscriber: each node after pc with the address it answers
# from, one "node address" a line (the links run in path order).
lab_hops() { # servers-host address
  local link a ia aa b ib ab
  for link in "${lab_links[@]}"; do
    read -r a ia aa b ib ab <<<"${link//SRV/$1}"
    echo "$b ${ab%/*}"
  done
}

# The namespaces this instance made, as recorded.
lab_recorded() {
  [ ! -f "$inst/namespaces" ] || cat "$inst/namespaces"
}

# The processes still inside one of this instance's namespaces (the program under
# test, a stand-in that outlived its record): they were started in our namespaces,
# so they are ours to end.
lab_ns_pids() {
  local name
  for name in $(lab_recorded); do
    ip netns pids "$name" 2>/dev/null || true
  done
}

lab_remove_network() {
  local name
  for name in $(lab_recorded); do
    ip netns del "$name" 2>/dev/null || true
  done
  rm -f "$inst/namespaces"
}
