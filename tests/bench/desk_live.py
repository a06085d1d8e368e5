#!/usr/bin/python3
"""Figures of the live desk on a store of the desk benchmark's runs (desk_bench.py's
live_desk, or alone on a store made before); prints them, asserts nothing:

  arrival    the time from a report mail's arrival in the mailbox (its file in the
             Maildir) to its alert open on GET /api/alerts: the K-th of K distinct
             subscribers whose loss starts at a router no run named before, with serve
             --fetch-every 1 and 5, five times each. Each mail arrives just after the
             fetch that took the one before: the worst case, a whole interval to wait
             before the desk asks again. libcurl offers no IMAP IDLE, so the
             desk asks the mailbox again every --fetch-every seconds (polling): the
             target is under 2 x --fetch-every, and the 10 s that IDLE would give is met
             with a short --fetch-every (1 to 5 s).
  detection  the outage detection's cost per arriving run at as many runs stored
             (tests/bench/outage_bench, on a store of its own, SQLite): 50 runs
             arriving at the newest end, each followed by the detection as the live desk
             runs it after a fetch. The fetch loop judges before it fetches again: the
             target is under 1 s, the shortest --fetch-every, so that judging never
             delays the next fetch.

Usage: desk_live.py --tool network-test-report --source DIR --build DIR --db TARGET
                    [--runs N]
(--runs: how many runs desk_bench.py made the store of; its subscribers are those.)
"""

import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reader"))
import live_desk  # noqa: E402
import mails  # noqa: E402
from reader_bench import print_summary  # noqa: E402
import servers  # noqa: E402

K = 3  # distinct subscribers an alert needs (kMinSubscribers)


def newest(db):
    """The newest stored run's start: the arrivals come after it, as new mail does."""
    sql = "SELECT MAX(start_time) FROM run"
    if db.startswith("postgres"):
        out = subprocess.run([os.path.join(servers.PG_BIN, "psql"), db, "-X", "-A", "-t", "-c", sql],
                             capture_output=True, text=True).stdout.strip()
    else:
        out = (live_desk.rows(db, sql) or [[None]])[0][0] or ""
    return datetime.datetime.strptime(out[:19], "%Y-%m-%d %H:%M:%S") if out else datetime.datetime(2027, 1, 1)


def arrival(a, db, engine, people, summary, work, top, every, cycles=5):
    """Mail to open alert, `cycles` times, each at a router of its own."""
    certs = live_desk.certificates(a.source, a.build)
    password, login = live_desk.mailbox_login(work)
    lossy = open(os.path.join(a.source, "tests/reader/fixtures/lab/lossy-access/mail.eml"), "rb").read()
    times = []
    after = newest(db) + datetime.timedelta(hours=4)
    with servers.Dovecot(servers.fresh_folder(top, "dovecot-live"), certs, password) as dove:
        desk = live_desk.LiveDesk(a.tool, db, work, dove.url(host="127.0.0.1"), login,
                                  os.path.join(certs, "ca.pem"), every=every,
                                  user="live%d%s" % (every, os.urandom(3).hex()))
        try:
            if desk.problems:
                print("   the live desk did not run: %s" % desk.problems)
                return
            for c in range(cycles):
                # A router of its own each time, and a window of its own (4 h apart).
                router = "198.18.250.%d" % (every * 10 + c)
                # On SQLite the store says when a run is in; on PostgreSQL the desk's search.
                line = live_desk.Arrivals(dove, {"access": router, "aggregation": "198.18.3.250",
                                                 "servers": "198.18.4.20"}, desk,
                                          None if db.startswith("postgres") else db, people=people)
                start = after + datetime.timedelta(hours=4 * c)
                base = (every * 10 + c) * K
                for n in range(K - 1):
                    line.arrive(lossy, base + n, start + datetime.timedelta(minutes=n))
                line.deliver(lossy, base + K - 1, start + datetime.timedelta(minutes=K))
                t0 = time.monotonic()
                got = live_desk.wait_for(lambda: [x for x in desk.alerts() or []
                                                  if x["router"] == router and x["state"] == "open"], 120, 0.02)
                took = time.monotonic() - t0
                if got:
                    times.append(took)
                print("   --fetch-every %d, router %s: the alert open %.2f s after subscriber %d of %d's mail "
                      "arrived%s" % (every, router, took, K, K, "" if got else " (NOT SEEN)"))
        finally:
            desk.close()
    if times:
        print("   median %.2f s, worst %.2f s of %d" % (statistics.median(times), max(times), len(times)))
        summary.append(("mail to open alert, --fetch-every %d, %s" % (every, engine), "%.2f s" % max(times),
                        "< %d s" % (2 * every), "met" if len(times) == cycles and max(times) < 2 * every
                        else "MISSED"))


def detection(a, engine, summary, work):
    """The outage helper's bench (tests/bench/outage_bench): a store of a.runs runs made
    anew, then runs arriving one at a time, each followed by the detection."""
    if engine != "SQLite":
        return  # it makes a store of its own; once, on SQLite
    bench = os.path.join(a.build, "tests/bench/outage_bench")
    db = os.path.join(work, "outage.sqlite")
    p = subprocess.run([bench, db, str(a.runs), "50"], capture_output=True, text=True)
    print("$ tests/bench/outage_bench %s %d 50" % (db, a.runs))
    m = re.search(r"median ([\d.]+) ms, 95th percentile ([\d.]+) ms", p.stdout)
    if p.returncode != 0 or not m:
        print("   failed: %s" % (p.stderr.strip()[-300:] or p.stdout.strip()[-300:]))
        return
    print("   " + p.stdout.strip())
    summary.append(("detection per arriving run (95th pct.), %d runs" % a.runs, "%s ms" % m.group(2),
                    "< 1000 ms", "met" if float(m.group(2)) < 1000 else "MISSED"))


def figures(a, db, engine, people, summary):
    print("\n   The live desk on this store (tests/bench/desk_live.py):")
    work = tempfile.mkdtemp(prefix="nt-live-bench-")
    top = tempfile.mkdtemp(prefix="live-bench-", dir=a.build)
    os.chmod(top, 0o755)
    try:
        detection(a, engine, summary, work)
        why = servers.Dovecot.available()
        if why:
            print("   SKIPPED the mail to alert times: %s" % why)
            return
        for every in (1, 5):
            arrival(a, db, engine, people, summary, work, top, every)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(top, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("tool", "source", "build", "db"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--runs", type=int, default=100000)
    a = p.parse_args()
    a.build = os.path.abspath(a.build)
    summary = []
    figures(a, a.db, "PostgreSQL" if a.db.startswith("postgres") else "SQLite", mails.desk_subscribers(a.runs),
            summary)
    print_summary("live desk", summary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
