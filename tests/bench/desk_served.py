"""The served desk's figures for desk_bench.py, on the store it has just filled:

  search      GET /api/search?q=TEXT by one agent, one after another: e-mails (in
              either case), phones in another spacing than the subscriber wrote them,
              full names without diacritics, public addresses, access routers'
              addresses; the same mix again with 20 agents at once
  subscriber  20 agents at once, each logged in with its own session on its own
              keep-alive connection, each opening subscribers' pages without pause
              (the subscribers picked as callers are: one who tests often calls often)
  inbox       the same agents, each opening the Inbox without pause: the newest runs
              mostly, filtered by a fault or a verdict, and older pages

The desk (`serve`) and the database run on the desk's cores (two unless told), the
agents on the others.

Alone, on a store that desk_bench.py's runs were ingested into (mails.desk_runs with
the same count), to measure a change again without making the store anew:
  desk_served.py --tool network-test-report --db TARGET [--runs 100000] [--cores 2]
(the database's server, if any, is not moved: start it on the desk's cores).
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reader"))
import desk_load  # noqa: E402
import mails  # noqa: E402
import servers  # noqa: E402

SEARCH_KINDS = ("e-mail", "phone", "name", "public address", "router address")
SEARCHES = 100  # of each kind
AGENTS = 20
PER_AGENT = 100  # requests of each agent in each round
SUBSCRIBERS = 200  # subscribers' pages the agents open
SUBSCRIBER_LINK = re.compile(rb'href="(/subscriber/[^"#]+)"')
INBOX = ["/"] * 10 + ["/?fault=1"] * 3 + ["/?verdict=loss_from_hop"] * 3 + ["/?verdict=stage_failed"] * 2 + \
    ["/?before=50000", "/?before=90000&fault=1"]
SEARCH_TARGET = (None, 100)  # (median, 95th percentile) in ms; None: none set
PAGE_TARGET = (150, 400)
NO_TARGET = (None, None)  # the search's target is one agent's answer time


class Desk:
    """`network-test-report serve` on a free loopback port, pinned to `cores`, until
    close(); its log in a file beside the store's work."""

    def __init__(self, tool, db, cores, log):
        self.port = servers.free_port()
        self.log = open(log, "ab")

        def pinned():
            os.sched_setaffinity(0, cores)
            servers._die_with_parent(signal.SIGTERM)()
        self.proc = subprocess.Popen([tool, "serve", "--db", db, "--listen", "127.0.0.1:%d" % self.port],
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     preexec_fn=pinned)
        deadline = time.monotonic() + 60
        while not servers.listening(self.port):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("the desk did not start: " + open(log, errors="replace").read()[-600:])
            time.sleep(0.05)

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def why_not(tool):
    """Why this tool cannot serve a desk, or None."""
    usage = subprocess.run([tool, "--help"], capture_output=True).stdout.decode(errors="replace")
    for command in ("serve", "users add"):
        if "network-test-report %s" % command not in usage:
            return "this network-test-report has no %s command" % command
    return None


def subscriber_pages(agent, people, count, seed=11):
    """Paths of `count` subscribers' pages, found as an agent finds them: searched by
    e-mail, the first subscriber link of the answer."""
    rng = random.Random(seed)
    paths = []
    for who in rng.choices(people, [p["runs"] for p in people], k=count):
        status, page, _ = agent.get("/search?q=" + urllib.parse.quote(who["email"]))
        links = SUBSCRIBER_LINK.findall(page) if status == 200 else []
        if links:
            paths.append(links[0].decode().replace("&amp;", "&"))
    return paths


def row(served, what, engine, times, bad, target, extra=""):
    median, p95, top = desk_load.figures(times)
    served.append((what, engine, median, p95, top, len(times), len(bad), target, extra))
    print("   %s: median %.1f ms, 95th percentile %.1f ms, max %.1f ms, %d request(s)%s%s" %
          (what, median, p95, top, len(times), ", %d not 200 (%s)" % (len(bad), sorted(set(bad))) if bad else "",
           extra and "; " + extra))


def figures(a, db, engine, people, desk_cores, load_cores, served):
    why = why_not(a.tool)
    if why:
        print("\nSKIPPED the served desk on %s: %s" % (engine, why))
        return
    print("\n== The served desk on %s, %d runs: the desk and the database on core(s) %s, the agents on %s; "
          "load average %s" % (engine, a.runs, ",".join(map(str, desk_cores)), ",".join(map(str, load_cores)),
                               " ".join(open("/proc/loadavg").read().split()[:3])))
    own = os.sched_getaffinity(0)
    os.sched_setaffinity(0, load_cores)
    work = tempfile.mkdtemp(prefix="nt-desk-served-")
    desk = None
    try:
        logins = desk_load.make_accounts(a.tool, db, AGENTS)
        desk = Desk(a.tool, db, desk_cores, os.path.join(work, "serve.log"))
        print("$ network-test-report serve --db %s --listen 127.0.0.1:%d   (taskset %s)" %
              (db, desk.port, ",".join(map(str, desk_cores))))
        one = desk_load.Agent(desk.port).login(*logins[0])

        texts = desk_load.search_texts(people, SEARCHES)
        everything = []
        desk_load.sequential(one, [desk_load.api_search(t) for t in texts["e-mail"][:10]])  # warm
        wrong = []
        for kind in SEARCH_KINDS:
            times, bad = desk_load.sequential(one, [desk_load.api_search(t) for t in texts[kind]])
            everything += times
            wrong += bad
            row(served, "search by %s, 1 agent" % kind, engine, times, bad, SEARCH_TARGET)
        row(served, "search, all of these, 1 agent", engine, everything, wrong, SEARCH_TARGET)
        mixed = [desk_load.api_search(texts[k][n]) for n in range(SEARCHES) for k in SEARCH_KINDS]
        times, bad, again, rate, errors = desk_load.concurrent(
            desk.port, logins, lambda k: mixed[k * 7:] + mixed[:k * 7], PER_AGENT, load_cores)
        row(served, "search (mixed), %d agents" % AGENTS, engine, times, bad, NO_TARGET,
            "%.0f/s, %d reconnect(s)%s" % (rate, again, "; " + "; ".join(errors) if errors else ""))

        pages = subscriber_pages(one, people, SUBSCRIBERS)
        if not pages:
            print("   no subscriber's page found from the search page (%s)" % SUBSCRIBER_LINK.pattern)
        else:
            times, bad, again, rate, errors = desk_load.concurrent(
                desk.port, logins, lambda k: pages[k * 10:] + pages[:k * 10], PER_AGENT, load_cores)
            row(served, "subscriber page, %d agents" % AGENTS, engine, times, bad, PAGE_TARGET,
                "%d subscribers, %.0f/s, %d reconnect(s)%s" %
                (len(pages), rate, again, "; " + "; ".join(errors) if errors else ""))

        times, bad, again, rate, errors = desk_load.concurrent(
            desk.port, logins, lambda k: INBOX[k:] + INBOX[:k], PER_AGENT, load_cores)
        row(served, "inbox page, %d agents" % AGENTS, engine, times, bad, PAGE_TARGET,
            "%.0f/s, %d reconnect(s)%s" % (rate, again, "; " + "; ".join(errors) if errors else ""))
    except Exception as e:  # noqa: BLE001 - a figure missing is said, the others still shown
        print("   the served desk on %s: %s" % (engine, e), file=sys.stderr)
        print("   FAILED the served desk on %s: %s" % (engine, e))
    finally:
        if desk:
            desk.close()
        os.sched_setaffinity(0, own)
        shutil.rmtree(work, ignore_errors=True)


def table(served):
    if not served:
        return
    print("\n== Summary (served desk; times in ms)")
    print("%-34s %-10s %8s %8s %8s %8s  %s" % ("figure", "engine", "median", "p95", "max", "requests", "target"))
    for what, engine, median, p95, top, n, bad, target, _ in served:
        goal = " ".join(x for x in ("median < %d" % target[0] if target[0] else "",
                                    "p95 < %d" % target[1] if target[1] else "") if x)
        met = (target[0] is None or median < target[0]) and (target[1] is None or p95 < target[1]) and not bad
        print("%-34s %-10s %8.1f %8.1f %8.1f %8d  %-24s %s%s" %
              (what, engine, median, p95, top, n, goal or "(none)", "" if not goal else "met" if met else "MISSED",
               " (%d not 200)" % bad if bad else ""))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    p.add_argument("--db", required=True)
    p.add_argument("--runs", type=int, default=100000)
    p.add_argument("--cores", type=int, default=2)
    p.add_argument("--engine", default=None)
    a = p.parse_args()
    every = sorted(os.sched_getaffinity(0))
    desk_cores, load_cores = (every[:a.cores], every[a.cores:]) if 0 < a.cores < len(every) else (every, every)
    served = []
    engine = a.engine or ("PostgreSQL" if a.db.startswith("postgres") else "SQLite")
    figures(a, a.db, engine, mails.desk_subscribers(a.runs), desk_cores, load_cores, served)
    table(served)
    return 0


if __name__ == "__main__":
    sys.exit(main())
