"""What network-test-report must say about a report of the line lab, and the check of
what it does say. Used on the lab reports kept as fixtures (fixtures/lab/SCENARIO/ with
their expected.json) and on the fresh reports of each lab run.

An expectation (expected.json, or expected_from_lab for a lab instance) holds:

  shaping_mbps  {"down": D, "up": U}: the access link's shaping. Every throughput run
                that was read delivered its direction's rate within 15 % (UP and BB UP
                against U, DOWN and BB DOWN against D).
  verdicts      every verdict of the run, in order. Each member given must be the
                verdict's own, but "text", which the verdict's text must start with.
                For loss the first hop with loss (hop, address) and the last hop
                without it (last_clean_hop, last_clean_address) name where loss starts.
  where_it_breaks  "home", "access", "beyond" or "none": the place the run's diagnosis
                names, and its verdict (the last of the run, place_verdict).
  queue_ms      the queue a loaded line fills, where a fault sets its size: the reader
                must grade the latency it adds (check_latency).
"""

import json
import os
import subprocess
from urllib.parse import urlsplit

RATE_TOLERANCE = 0.15
UPLOAD = ("UP", "BB UP")
# The latency a loaded line adds from which the reader calls it a fault.
LOADED_FAULT_MS = 60

# Whether every run must carry the where_it_breaks verdict. While False, a run
# without one passes (a reader that does not judge the place yet), and one with it
# must name the expected place; True once the reader judges it on every run.
WHERE_IT_BREAKS_REQUIRED = True


def _command(tool):
    """tool: the reader's path, or a command line that runs it (the Windows build under
    Wine)."""
    return list(tool) if isinstance(tool, (list, tuple)) else [tool]


def read_runs(tool, path):
    """The reader's runs of a report, an e-mail or a folder: (exit status, runs, stderr)."""
    p = subprocess.run(_command(tool) + ["--json", path], capture_output=True, timeout=120)
    runs = [json.loads(line) for line in p.stdout.decode("utf-8").splitlines()]
    return p.returncode, runs, p.stderr.decode("utf-8", "replace")


def _matches(verdict, want):
    for key, value in want.items():
        if key == "text":
            if not verdict["text"].startswith(value):
                return False
        elif verdict.get(key) != value:
            return False
    return True


# How the where_it_breaks verdict's text starts for each place.
PLACE_TEXTS = {
    "home": "it breaks at home, between this PC and its router (",
    "access": "it breaks on the access line, from the home router to the provider's first routers (",
    "beyond": "it breaks beyond the access line, in the provider's network or further out (",
    "none": "nothing wrong found on the line",
}


def place_verdict(expected):
    """The where_it_breaks verdict the expectation's place makes: a fault but for none,
    on the hop where loss starts when loss says where."""
    place = expected["where_it_breaks"]
    loss = next((v for v in expected["verdicts"] if v["code"] == "loss_from_hop"), {})
    rests = place != "none" and loss
    want = {"code": "where_it_breaks", "severity": "info" if place == "none" else "fault",
            "text": PLACE_TEXTS[place]}
    for key in ("hop", "address", "last_clean_hop", "last_clean_address"):
        want[key] = loss[key] if rests else None
    return want


def check_place(run, expected, check, where):
    """The last verdict says where the line breaks, with the place in the run's
    diagnosis (see WHERE_IT_BREAKS_REQUIRED)."""
    judged = [v for v in run["verdicts"] if v["code"] == "where_it_breaks"]
    if "where_it_breaks" not in expected or not (judged or WHERE_IT_BREAKS_REQUIRED):
        return
    want = place_verdict(expected)
    place = (run.get("diagnosis") or {}).get("place")
    check(len(judged) == 1 and run["verdicts"][-1] is judged[0] and _matches(judged[0], want) and
          place == expected["where_it_breaks"],
          "%s: the last verdict says where it breaks: %s, %s (%s; diagnosis %s)" %
          (where, want["severity"], want["text"], [v["text"] for v in judged], place))


def check_runs(runs, expected, check, name):
    """Holds each run (of one report and its mail) against the expectation; check(ok,
    what) records each finding."""
    if not check(runs, "%s: the reader read a run" % name):
        return
    want = expected["verdicts"]
    shaping = expected["shaping_mbps"]
    for r in runs:
        where = "%s %s" % (name, os.path.basename(r["file"]))
        for v in r["verdicts"]:
            print("        %s %s" % (v["severity"], v["text"]), flush=True)
        # Latency under load depends on the line's queue, which only the queue scenarios
        # set: judged apart from the route's and the stages' verdicts, as is the place
        # where the line breaks, which rests on them all.
        got = [v for v in r["verdicts"] if v["code"] not in ("latency_under_load", "where_it_breaks")]
        check_latency(r, expected.get("queue_ms"), check, where)
        check_place(r, expected, check, where)
        check(r["complete"] and not r["notes"], "%s: a whole run, nothing not understood" % where)
        check(len(got) == len(want) and all(_matches(g, w) for g, w in zip(got, want)),
              "%s: exactly the verdicts %s" % (where, [w["code"] for w in want]))
        for w in (w for w in want if w["code"] == "loss_from_hop"):
            check(any(_matches(g, w) for g in got),
                  "%s: loss starts between hop %s (%s) and hop %s (%s)"
                  % (where, w["last_clean_hop"], w["last_clean_address"], w["hop"], w["address"]))
        silent = [h["hop"] for h in r["trace"]["hops"] if h["silent"]]
        named = {g["hop"] for g in got if g["code"] == "silent_hop" and g["severity"] == "info"}
        faults = [g["text"] for g in got if g["severity"] == "fault" and g["hop"] in silent]
        check(set(silent) <= named and not faults,
              "%s: the silent hop(s) %s named as no fault %s" % (where, silent, faults))
        for t in r["throughput"]:
            if not t["understood"]:
                continue
            rate = shaping["up" if t["label"] in UPLOAD else "down"]
            got_rate = t["receiver_mbps"]
            check(got_rate is not None and abs(got_rate - rate) <= RATE_TOLERANCE * rate,
                  "%s: %s %s Mbit/s within 15 %% of the shaped %g" % (where, t["label"], got_rate, rate))


def check_latency(run, queue_ms, check, where):
    """One latency verdict for each direction whose series were read; on a queue of
    400 ms an upload adds more than 200 ms (grade D or F, a fault), on one of 5 ms no
    direction adds as much as 30 ms (grade A or better, no fault), on one of 40 ms
    every direction adds more than half of it and less than the fault's 60 ms."""
    measured = [d for d in run.get("latency_under_load", []) if d["present"]]
    verdicts = [v for v in run["verdicts"] if v["code"] == "latency_under_load"]
    check(len(verdicts) == len(measured), "%s: a latency verdict for each of %s" %
          (where, [d["label"] for d in measured]))
    if queue_ms is None:
        return
    check(len(measured) == 4, "%s: the four runs' latency series read" % where)
    for d in measured:
        added, grade = d["added_ms"], d["grade"]
        if queue_ms >= 200 and d["label"] in UPLOAD:
            check(added is not None and added > 200 and grade in ("D", "F") and any(
                v["severity"] == "fault" and v["text"].startswith("the line's queue adds")
                and "loaded upwards" in v["text"] for v in verdicts),
                "%s: %s adds %s ms on a %g ms queue, grade %s, a fault" %
                (where, d["label"], added, queue_ms, grade))
        elif queue_ms <= 30:
            check(added is not None and added < 30 and grade in ("A+", "A") and
                  not any(v["severity"] == "fault" for v in verdicts),
                  "%s: %s adds %s ms on a %g ms queue, grade %s, no fault" %
                  (where, d["label"], added, queue_ms, grade))
        elif queue_ms < LOADED_FAULT_MS:
            check(added is not None and queue_ms / 2 < added < LOADED_FAULT_MS and
                  not any(v["severity"] == "fault" for v in verdicts),
                  "%s: %s adds %s ms on a %g ms queue (more than half of it), grade %s, no fault" %
                  (where, d["label"], added, queue_ms, grade))


def expected_from_lab(hops, faults, lookup_url, iperf_bb, smtp_server, smtp_port):
    """The expectation for a lab instance: hops [(node, address)] in path order,
    faults [[kind, args...]] as scripts/lab.sh records them, and the servers."""
    silent = {f[1] for f in faults if f[0] == "silent"}
    deaf = {f[1] for f in faults if f[0] == "noping"}
    order = [node for node, _ in hops]
    last = order[-1]
    answering = [(n + 1, address) for n, (node, address) in enumerate(hops) if node not in silent]
    # Hops whose series get answers: answering the trace, and pings.
    measured = [(n + 1, address) for n, (node, address) in enumerate(hops)
                if node not in silent and node not in deaf]
    verdicts = []
    # Where loss first shows: a router that drops what it forwards answers its own pings,
    # so the hop after it; the destination that drops echoes sent to it, at itself; a
    # lossy home link, at hop 1, the home router.
    starts = [order.index(f[1]) + 2 for f in faults if f[0] == "loss"]
    starts += [order.index(f[1]) + 1 for f in faults if f[0] == "police" and f[1] == last]
    starts += [order.index("home") + 1 for f in faults if f[0] == "wifi"]
    # The access router: the first hop after hop 1 that answers the trace.
    access = next((n for n, _ in answering if n > 1), None)
    place = "none"
    if starts:
        at = min(starts)
        clean = [h for h in measured if h[0] < at]
        first = [h for h in measured if h[0] >= at][0]
        loss = {"code": "loss_from_hop", "severity": "fault", "hop": first[0], "address": first[1],
                "last_clean_hop": clean[-1][0] if clean else None,
                "last_clean_address": clean[-1][1] if clean else None}
        if clean:
            loss["text"] = ("loss starts between hop %d (%s) and hop %d (%s) and continues to the "
                            "destination" % (clean[-1] + first))
        elif first[0] == 1:
            loss["text"] = ("loss starts between this PC and hop 1 (%s), its first hop, and "
                            "continues to the destination" % first[1])
        verdicts.append(loss)
        place = "home" if first[0] == 1 else "access" if first[0] <= access else "beyond"
    # A router that polices the echoes sent to itself loses only in its own series.
    for f in faults:
        if f[0] == "police" and f[1] != last:
            n = order.index(f[1]) + 1
            verdicts.append({"code": "icmp_rate_limit", "severity": "info", "hop": n,
                             "address": hops[n - 1][1],
                             "text": "loss only at hop %d (%s), not carried on to later hops" %
                                     (n, hops[n - 1][1])})
    for n, (node, _) in enumerate(hops):
        if node in silent and any(a[0] > n + 1 for a in answering):
            verdicts.append({"code": "silent_hop", "severity": "info", "hop": n + 1, "address": None})
    for n, (node, address) in enumerate(hops):
        if node in deaf:
            later = any(m[0] > n + 1 for m in measured)
            verdicts.append({"code": "no_ping_answer", "severity": "info", "hop": n + 1, "address": address,
                             "text": "hop %d does not answer pings; %s" %
                                     (n + 1, "later hops do, so it forwards: no fault" if later
                                      else "it answers the trace, so it is reached: no fault")})
    down = [f[1] for f in faults if f[0] == "down"]
    unknown = set(down) - {"echo", "iperf-bb", "mail"}
    if unknown:
        raise ValueError("no expectation for these servers being down: %s" % sorted(unknown))
    if "echo" in down:
        url = urlsplit(lookup_url)
        verdicts.append({"code": "stage_failed", "severity": "fault",
                         "text": "stage lookup failed: Failed to connect to %s port %d"
                                 % (url.hostname, url.port or 443)})
    if "iperf-bb" in down:
        for label in ("BB UP", "BB DOWN"):
            verdicts.append({"code": "stage_failed", "severity": "info",
                             "text": "stage iperf3 %s (optional test) failed: Command 'iperf3 -c %s "
                                     % (label, iperf_bb)})
    if "mail" in down:
        verdicts.append({"code": "stage_failed", "severity": "info",
                         "text": "stage sending the report by e-mail failed: Failed to connect to "
                                 "%s port %s" % (smtp_server, smtp_port)})
    # A Wi-Fi slower than the access link sets the rate of its direction, and the queue
    # the loaded line fills is the one before the slowest link.
    rate = [f for f in faults if f[0] == "rate"][0]
    wifi = [f for f in faults if f[0] == "wifi"]
    shaping, queues = {}, set()
    for way, mbps in (("down", float(rate[1])), ("up", float(rate[2]))):
        queue = float(rate[3]) if len(rate) > 3 else None
        for f in wifi:
            if float(f[2]) < mbps:
                mbps, queue = float(f[2]), float(f[3])
        shaping[way] = mbps
        queues.add(queue)
    expected = {"scenario": "; ".join(" ".join(f) for f in faults), "shaping_mbps": shaping,
                "verdicts": verdicts}
    if queues != {None}:
        expected["queue_ms"] = max(q for q in queues if q is not None)
    # The loaded line's queue is the access link's, where no loss says more.
    if place == "none" and len(rate) > 3 and float(rate[3]) >= LOADED_FAULT_MS:
        place = "access"
    # A server that is down says nothing of the line.
    expected["where_it_breaks"] = place
    return expected


def hop_view_places(tool, db):
    """The places where loss starts as the hop view (hops --db) lists them, in its
    order: [(last hop without loss, first hop with loss, runs)]; loss that starts at
    the first hop has no hop without it before (None, shown as "(this PC)")."""
    p = subprocess.run(_command(tool) + ["hops", "--db", db], capture_output=True, timeout=120)
    lines = p.stdout.decode("utf-8").splitlines()
    if p.returncode != 0 or not lines or "place(s)" not in lines[0]:
        return []
    end = next(k for k, line in enumerate(lines) if not line.strip())
    rows = (line.replace("(this PC)", "-", 1).split() for line in lines[2:end - 1])
    return [(None if f[0] == "-" else f[0], f[1], int(f[2])) for f in rows]


def check_places(tool, db, expectations, check, name):
    """Each place where loss starts that the expectations of the stored runs name is
    one line of the hop view, with as many runs as name it, and there is no other."""
    want = {}
    for e in expectations:
        for v in (v for v in e["verdicts"] if v["code"] == "loss_from_hop"):
            key = (v["last_clean_address"], v["address"])
            want[key] = want.get(key, 0) + 1
    got = hop_view_places(tool, db)
    check(sorted(got, key=str) == sorted((k + (n,) for k, n in want.items()), key=str),
          "%s: where loss starts, one line each %s" % (name, got))
    return got
