#!/usr/bin/python3
"""Reports of the program's whole run over lab lines whose faults only the reader's
judgement can tell apart, each in a lab instance of its own, all at once: a router
that polices the echoes addressed to it, one that answers no ping, loss at the
destination only, from the access router on, or from a weak Wi-Fi on. The run is the
program's own (lab_report: every stage with the real traceroute, fping and iperf3,
100 probes a hop at 20 ms apart, 3 s iperf3 runs), in the subscriber's namespace. Then:

  - the injected truth shows in the report (read by pattern, not by the reader): each
    series loses what the faults on its way and at its hop drop (random drops within
    their binomial bounds, even ones within two probes), so a series past no fault
    loses none; the router that answers no ping has a failed series (exit status 1);
  - network-test-report says on the report and on its mail what expected.json holds
    (tests/reader/lab_verdicts.py), and the shaped rates within 15 %.

Each 3 s run keeps the loaded latency series beside it. On a line with a queue size
of its own (bufferbloat, sound-queue: 20/5 Mbit/s with 400 or 5 ms of queue;
home-wifi: 15 Mbit/s each way with 40 ms) the runs last 8 s with a loaded latency
series beside each, and the reader must grade the added latency: an upload over
200 ms (D or F, a fault) on the deep queue, every direction under 30 ms (A or better)
on the short one, between half the queue and 60 ms on the Wi-Fi's.

Reports, mails and expected.json stay in --keep/SCENARIO. Exit status 77 (a CTest
skip) when network namespaces cannot be made here.

Usage: lab_reports.py --scenarios A B ... --reader network-test-report
                      --lab-report lab_report --source DIR --build DIR [--keep DIR]
"""

import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reader"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import lab_verdicts  # noqa: E402
from checklist import FAILURES, check  # noqa: E402

SKIP = 77
SERIES = re.compile(r"^(\S+) +: xmt/rcv/%loss = (\d+)/(\d+)/\d+%", re.M)
FAILED_SERIES = re.compile(r"^Chyba pri spúšťaní Fping: Command 'fping .* (\S+) 2>&1' returned non-zero "
                           r"exit status 1\.\r?$", re.M)


def bounds(percent):
    """Lost probes of 100 when each is dropped with this chance: a chance below 1e-6 of
    falling outside (Binomial(100, p), by its exact tails)."""
    from math import comb
    p = percent / 100
    pmf = [comb(100, k) * p ** k * (1 - p) ** (100 - k) for k in range(101)]
    low = next(k for k in range(101) if sum(pmf[:k + 1]) > 1e-6)
    high = next(k for k in range(100, -1, -1) if sum(pmf[k:]) > 1e-6)
    return low, high


# Records of the throughput stage: what follows the first of them is no hop's series
# (the latency series beside the runs go to the iperf3 servers, and are judged there).
THROUGHPUT_RECORDS = ("Odozva bez zaťaženia na ", "Odozva pri zaťažení Iperfu ",
                      "Úspešne vykonaný test: Iperfu ", "Chyba pri Iperf teste ",
                      "Obsadený server pri Iperf teste ")


def route_part(text):
    ends = [i for i in (text.find(r) for r in THROUGHPUT_RECORDS) if i >= 0]
    return text[:min(ends)] if ends else text


def lost_share(hops, faults):
    """Each node's share of pings lost (0 to 1) to the faults on the way to it and at it,
    and whether any of them is random (else evenly spread: within a probe or two)."""
    order = [node for node, _ in hops]
    kept = {node: 1.0 for node in order}
    random = {node: False for node in order}
    for f in faults:
        if f[0] == "loss":
            hit, p, chance = order[order.index(f[1]) + 1:], int(f[2]) / 100, "even" not in f[3:]
            for node in hit:
                kept[node] *= (1 - p) ** 2
                random[node] |= chance
        elif f[0] == "wifi":
            for node in order:
                kept[node] *= (1 - int(f[1]) / 100) ** 2
        elif f[0] == "police":
            kept[f[1]] *= 1 - int(f[2]) / 100
            random[f[1]] = True
    return {node: (1 - kept[node], random[node]) for node in order}


def check_truth(hops, faults, text, name):
    """What was injected, seen in the report's own series of the route."""
    text = route_part(text)
    deaf = {f[1] for f in faults if f[0] == "noping"}
    node_of = {address: node for node, address in hops}
    share = lost_share(hops, faults)
    series = [(a, int(s), int(r)) for a, s, r in SERIES.findall(text)]
    failed = FAILED_SERIES.findall(text)
    for address, sent, received in series:
        node = node_of.get(address)
        lost = sent - received
        q, random = share.get(node, (0, False))
        if random:
            low, high = bounds(100 * q)
        else:
            low, high = max(0, math.floor(100 * q) - 2), math.ceil(100 * q) + 2 if q else 0
        check(sent == 100 and low <= lost <= high and node not in deaf,
              "%s: %s (%s, %.1f %% of its pings lost %s) lost %d of %d, within %s" %
              (name, address, node, 100 * q, "at random" if random else "evenly", lost, sent,
               (low, high)))
    want_failed = sorted(address for node, address in hops if node in deaf)
    check(sorted(failed) == want_failed, "%s: failed series (fping exit status 1) of %s: %s" %
          (name, want_failed, failed))


def inside(args):
    """In the lab instance: the run, then its checks."""
    name = os.environ["NT_LAB_SCENARIO"]
    lab = os.environ["NT_LAB_DIR"]
    with open(os.path.join(lab, "hops")) as f:
        hops = [tuple(line.split()) for line in f if line.strip()]
    with open(os.path.join(lab, "faults")) as f:
        faults = [line.split() for line in f if line.strip()]
    values = dict(line.split("=", 1) for line in subprocess.run(
        ["cmake", "-P", os.path.join(args.source, "lab", "values.cmake")], cwd=args.build,
        capture_output=True, text=True, check=True).stderr.splitlines() if "=" in line)
    lookup = "https://%s:%s/" % (values["NT_DESTINATION_IP"], values["NT_LAB_HTTPS_PORT"])
    expected = lab_verdicts.expected_from_lab(hops, faults, lookup, values["NT_IPERF_SERVER_BB"],
                                              values["NT_SMTP_SERVER"], values["NT_SMTP_PORT"])
    folder = os.path.join(lab, "report")
    started = time.monotonic()
    # A line with a queue size of its own: runs long enough to fill it, with a loaded
    # series from second 2 to 7 (the stages' latency test does the same).
    queue = "queue_ms" in expected
    shape = ["--iperf-seconds", "8", "--latency", "10,24,200,1000,2000"] if queue else []
    p = subprocess.run(["ip", "netns", "exec", os.environ["NT_LAB_PC"], args.lab_report, folder] + shape,
                       capture_output=True, timeout=300)
    if not check(p.returncode == 0, "%s: the program's run wrote its report in %.0f s (%s)" %
                 (name, time.monotonic() - started, p.stderr.decode(errors="replace")[-300:].strip())):
        return 1
    report = os.path.join(folder, "TEST_OUTPUT.txt")
    text = open(report, "rb").read().decode("utf-8")
    check_truth(hops, faults, text, name)
    # Every run keeps the series beside it, also a 3 s one, shorter than the real
    # runs' series: sized from the run, and kept with its echoes where the run ends
    # first. (Where the servers host drops echoes, a short series may get none.)
    if not queue and not any(f[:2] == ["police", "srv"] for f in faults):
        for label in ("UP", "DOWN", "BB UP", "BB DOWN"):
            heading = "Odozva pri zaťažení Iperfu %s na " % label
            check(re.search("^" + re.escape(heading), text, re.M) is not None,
                  "%s: the series beside the %s run kept" % (name, label))
    for path in (report, os.path.join(folder, "mail.eml")):
        code, runs, err = lab_verdicts.read_runs(args.reader, path)
        check(code == 0 and len(runs) == 1, "%s: the reader reads one run from %s (%s)" %
              (name, os.path.basename(path), err.strip()[-200:]))
        lab_verdicts.check_runs(runs, expected, check, name)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        for f in ("TEST_OUTPUT.txt", "mail.eml"):
            shutil.copyfile(os.path.join(folder, f), os.path.join(args.keep, f))
        with open(os.path.join(args.keep, "expected.json"), "w") as f:
            json.dump(expected, f, indent=2)
    print("%s: %d check(s) failed" % (name, len(FAILURES)))
    return 1 if FAILURES else 0


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--scenarios", nargs="+")
    p.add_argument("--reader", required=True)
    p.add_argument("--lab-report", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--keep")
    p.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.inside:
        return inside(args)

    lab = os.path.join(args.source, "scripts", "lab.sh")
    if subprocess.run([lab, "check"]).returncode != 0:
        print("lab: network namespaces cannot be made here (root, ip netns, nft and tc are "
              "needed); skipped")
        return SKIP
    logs = tempfile.mkdtemp(prefix="nt-lab-reports-")
    running = []
    for scenario in args.scenarios:
        argv = [lab, "run", scenario, sys.executable, os.path.abspath(__file__), "--inside",
                "--reader", args.reader, "--lab-report", args.lab_report, "--source", args.source,
                "--build", args.build]
        if args.keep:
            argv += ["--keep", os.path.join(args.keep, scenario)]
        log = open(os.path.join(logs, scenario + ".log"), "wb")
        running.append((scenario, log, time.monotonic(),
                        subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT)))
    failed = False
    for scenario, log, started, proc in running:
        code = proc.wait()
        log.close()
        print("===== %s: exit status %d after %.0f s" % (scenario, code, time.monotonic() - started))
        with open(os.path.join(logs, scenario + ".log"), errors="replace") as f:
            sys.stdout.write(f.read())
        failed |= code != 0
    if failed:
        print("lab reports: FAILED (logs in %s)" % logs)
        return 1
    shutil.rmtree(logs, ignore_errors=True)
    print("lab reports: every scenario passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
