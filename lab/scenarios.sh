# The lab's scenarios and the faults they are made of. Sourced by scripts/lab.sh.
#
# Every fault is real kernel behaviour in one namespace:
#   rate DOWN UP [MS]  the access link shaped with tbf: DOWN Mbit/s towards the subscriber
#                    (the provider router's egress), UP Mbit/s from it (the home router's).
#                    With MS, each direction queues MS ms of data at its rate (plus its
#                    bucket of two full-size packets): the delay a loaded link adds
#   loss NODE PCT [even]
#                    NODE's forward path drops PCT % of the ICMP echo packets it forwards
#                    (nftables numgen random); both directions cross it, so a ping
#                    through NODE is lost with probability 1 - (1 - PCT/100)^2. With
#                    "even" the drops are spread evenly instead (numgen inc: the first
#                    packet of every 100/PCT), so that every series of 100 pings loses
#                    the same share within a probe or two: at random, equal loss at
#                    several hops leaves one two spreads below another in about one run
#                    in twenty, and the place where loss starts would be left to chance
#   wifi PCT MBIT MS a weak Wi-Fi between the PC and the home router: the home router
#                    drops PCT % of the ICMP echo packets, evenly, both ways on its LAN
#                    link (what comes in from the LAN, what goes out to it, its own
#                    answers too), so hop 1 and every hop beyond lose about
#                    1 - (1 - PCT/100)^2 of their pings; and both ends of that link (the
#                    home router's lan, the PC's eth0) send through tbf at MBIT Mbit/s
#                    with MS ms of queue (as "rate" does), which the throughput runs fill
#   silent NODE      NODE drops the time-exceeded messages it would send: the trace
#                    shows "* * *" for it, while it still forwards and answers pings
#   police NODE PCT  NODE drops PCT % of the echo requests addressed to itself (it polices
#                    ICMP to itself) and forwards everything: only its own series loses
#   noping NODE      NODE drops every echo request addressed to itself: its series gets
#                    no answer at all (fping exit status 1), while it forwards everything
#   down SERVICE     SERVICE (echo, mail, iperf, iperf-bb) is not started on the
#                    servers host: the host answers its port with a refusal
#
# Only echo packets are dropped by "loss" and "wifi": the trace's own probes and
# answers pass, so a lossy line never changes which hops the trace names.

# The contracted rate of a sound line. An unshaped veth pair would measure only this
# machine's CPU, and would take both cores for a minute.
lab_contract="rate 100 20"

declare -A lab_scenarios=(
  [clean-line]="$lab_contract"
  [lossy-line]="$lab_contract; loss isp2 10"
  [silent-hop]="$lab_contract; silent isp1"
  [shaped-line]="rate 20 5"
  [backbone-down]="$lab_contract; down iperf-bb"
  [mail-down]="$lab_contract; down mail"
  [echo-down]="$lab_contract; down echo"
  [bad-line]="rate 20 5; silent isp1; loss isp2 10"
  [servers-down]="$lab_contract; down echo; down iperf-bb; down mail"
  [bufferbloat]="rate 20 5 400"
  [sound-queue]="rate 20 5 5"
  [policing-router]="$lab_contract; police isp1 30"
  [pingless-router]="$lab_contract; noping isp1"
  [lossy-destination]="$lab_contract; police srv 20"
  # A weak Wi-Fi: about 10 % of the pings lost from hop 1 on, 15 Mbit/s each way
  # (below the contract's 100/20, so it sets both rates) with 40 ms of queue.
  [home-wifi]="$lab_contract; wifi 5 15 40"
  # The home router drops what it forwards: loss starts at the access router.
  [lossy-access]="$lab_contract; loss home 10 even"
  # The access router drops what it forwards: loss starts at the provider router
  # after it and carries on to the destination, for every subscriber behind it.
  [lossy-router]="$lab_contract; loss isp1 10 even"
)

lab_scenario_names() {
  printf '%s\n' "${!lab_scenarios[@]}" | sort
}

# The faults of a scenario, one a line.
lab_faults() { # scenario
  local faults=${lab_scenarios[$1]:-}
  [ -n "$faults" ] || return 1
  tr ';' '\n' <<<"$faults" | sed 's/^ *//; s/ *$//' | grep -v '^$'
}

# tbf needs a bucket of at least one timer tick's worth of bytes at the rate, and
# never less than a few full-size packets. The queue behind it is a sound line's:
# 20 ms, so that a loaded line adds about 30 ms with the bucket, well below the 60 ms
# at which the reader calls it a fault (50 ms added about 56).
lab_tbf() { # node interface mbit
  local burst=$(($3 * 1000 * 1000 / 8 / 100))
  [ "$burst" -ge 16000 ] || burst=16000
  in_ns "$1" tc qdisc add dev "$2" root tbf rate "$3mbit" burst "$burst" latency 20ms
}

# A queue of a given length in time: tbf's byte limit holds ms of data at the rate
# beyond its bucket, so a full queue delays a packet by ms plus the bucket's time.
lab_tbf_queue() { # node interface mbit ms
  local burst=$lab_queue_burst limit
  limit=$(($3 * 1000 * 1000 / 8 * $4 / 1000 + burst))
  in_ns "$1" tc qdisc add dev "$2" root tbf rate "$3mbit" burst "$burst" limit "$limit"
}
lab_queue_burst=3028 # two full-size Ethernet frames

# The nftables match of PCT % of the packets: at random, or evenly (the first of
# every 100/PCT, in lowest terms).
lab_share() { # pct random|even
  case "$2" in
  random) echo "numgen random mod 100 < $1" ;;
  even)
    local a=100 b=$1 t
    while [ "$b" -gt 0 ]; do
      t=$((a % b))
      a=$b
      b=$t
    done
    echo "numgen inc mod $((100 / a)) < $(($1 / a))"
    ;;
  *)
    echo "lab: loss is random or even, not '$2'" >&2
    return 1
    ;;
  esac
}

lab_apply_fault() { # kind args...
  case "$1" in
  rate)
    if [ -n "${4:-}" ]; then
      lab_tbf_queue "${lab_access_down[0]}" "${lab_access_down[1]}" "$2" "$4"
      lab_tbf_queue "${lab_access_up[0]}" "${lab_access_up[1]}" "$3" "$4"
    else
      lab_tbf "${lab_access_down[0]}" "${lab_access_down[1]}" "$2"
      lab_tbf "${lab_access_up[0]}" "${lab_access_up[1]}" "$3"
    fi
    ;;
  loss)
    local share
    share=$(lab_share "$3" "${4:-random}") || return 1
    in_ns "$2" nft -f - <<NFT
table inet lab_loss {
  chain forwarding {
    type filter hook forward priority 0; policy accept;
    icmp type { echo-request, echo-reply } $share drop
  }
}
NFT
    ;;
  wifi)
    local share
    share=$(lab_share "$2" even) || return 1
    # Each chain counts on its own: every (100/PCT)th echo in, and every one out.
    in_ns home nft -f - <<NFT
table inet lab_wifi {
  chain from_lan {
    type filter hook prerouting priority 0; policy accept;
    iifname "lan" icmp type { echo-request, echo-reply } $share drop
  }
  chain to_lan {
    type filter hook postrouting priority 0; policy accept;
    oifname "lan" icmp type { echo-request, echo-reply } $share drop
  }
}
NFT
    lab_tbf_queue home lan "$3" "$4"
    lab_tbf_queue pc eth0 "$3" "$4"
    ;;
  silent)
    in_ns "$2" nft -f - <<'NFT'
table inet lab_silent {
  chain out {
    type filter hook output priority 0; policy accept;
    icmp type time-exceeded drop
  }
}
NFT
    ;;
  police)
    in_ns "$2" nft -f - <<NFT
table inet lab_police {
  chain inbound {
    type filter hook input priority 0; policy accept;
    icmp type echo-request numgen random mod 100 < $3 drop
  }
}
NFT
    ;;
  noping)
    in_ns "$2" nft -f - <<'NFT'
table inet lab_noping {
  chain inbound {
    type filter hook input priority 0; policy accept;
    icmp type echo-request drop
  }
}
NFT
    ;;
  down) ;; # read by lab_service_wanted
  *)
    echo "lab: unknown fault $*" >&2
    return 1
    ;;
  esac
}

lab_service_wanted() { # scenario service
  ! lab_faults "$1" | grep -qx "down $2"
}
