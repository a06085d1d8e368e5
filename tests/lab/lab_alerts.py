#!/usr/bin/python3
"""The live desk's outage alert, from reports the program made over the line lab and
a mailbox the desk fetches while it runs.

The line's figures come from one program run per scenario (lab_reports.py, each in a
lab instance of its own, all at once, every report checked against what the lab
injected): a whole run takes about 40 s, and an outage needs several subscribers' runs
of the same line, more than CI's hour could hold one run each. The subscribers are
copies of those reports (mails.as_subscriber): each with its own ID, e-mail, name,
phone, public and home router's addresses and start time, behind the same provider
routers. The scenarios:

  lossy-router     the access router (hop 2) drops a tenth of what it forwards: loss
                   starts at the provider router after it (hop 3) and carries on
  clean-line       nothing lost
  policing-router  the access router drops echoes addressed to itself and forwards
                   everything: loss only in its own series, carried on nowhere

The support mailbox is a throwaway Dovecot (servers.py); `serve --fetch ... --fetch-every
1` takes its mail while the desk runs, and an admin's API token reads GET /api/alerts.
The reports arrive one by one, each mail only once the one before is stored:

  1. clean-line runs of K + 1 subscribers: no alert
  2. policing-router runs of K + 1 subscribers, the same router each time: no alert
  3. lossy-router runs of distinct subscribers: none after the first K - 1, the alert
     open after the K-th, naming the router where their loss starts, with K subscribers
     and the first and last of their runs
  4. the fault removed: the same subscribers' clean runs, after their lossy ones and
     within the window that still holds those: open after K - 1 of them, closed after
     the K-th (the outage rules' close: K distinct subscribers crossing the router clean
     after its newest loss start); its page's history: opened by the runs with K
     subscribers, updated, closed by the runs

Before each "no alert" is read, a question (a mail without a report) follows the
report, and the desk has taken it: the fetch that stored the report, and the detection
after it, are done. Exit status 77 (a CTest skip) where namespaces cannot be made or
Dovecot cannot run.

Usage: lab_alerts.py --tool network-test-report --lab-report lab_report --source DIR
                     --build DIR [--keep DIR]
"""

import argparse
import datetime
import html
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reader"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from checklist import FAILURES, check  # noqa: E402
import live_desk  # noqa: E402
import mails  # noqa: E402
import servers  # noqa: E402

SKIP = 77
SCENARIOS = ("lossy-router", "clean-line", "policing-router")
# The outage rules' window (judge/outage_rule.h): the runs of the three hours before
# the newest one are taken together.
WINDOW = datetime.timedelta(hours=3)
# The distinct subscribers whose loss must start at one router (kMinSubscribers).
K = 3
# How long the desk may take to store a mail or change an alert: generous, it only
# bounds a test that would otherwise wait for ever.
PATIENCE = 120


def lab_reports(a, keep):
    """One program run per scenario, checked against the lab's faults: the mails."""
    p = subprocess.run([sys.executable, os.path.join(HERE, "lab_reports.py"), "--scenarios", *SCENARIOS,
                        "--reader", a.tool, "--lab-report", a.lab_report, "--source", a.source,
                        "--build", a.build, "--keep", keep], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = p.stdout.decode("utf-8", "replace")
    if p.returncode == SKIP:
        return None, out
    sys.stdout.write(out)
    check(p.returncode == 0, "the program's runs over %s, each as the lab made it (exit status %d)" %
          (", ".join(SCENARIOS), p.returncode))
    if p.returncode != 0:
        return {}, out
    return {s: open(os.path.join(keep, s, "mail.eml"), "rb").read() for s in SCENARIOS}, out


def loss_start(expected_path):
    """Where the lossy line's loss starts, as the reader names it (its expected.json)."""
    with open(expected_path) as f:
        want = json.load(f)
    return next(v["address"] for v in want["verdicts"] if v["code"] == "loss_from_hop")


def wait_for(what, probe, patience=PATIENCE):
    """probe() until it gives something true; its last answer, checked."""
    got = live_desk.wait_for(probe, patience, 0.2)
    check(bool(got), what)
    return got


class Line(live_desk.Arrivals):
    """The arrivals, each checked."""

    def arrive(self, mail, n, start):
        check(super().arrive(mail, n, start), "subscriber %s's run of %s stored" % (self.people[n]["id"], at(start)))

    def settled(self, desk):
        check(super().settled(), "a question after it taken: the fetch before it done")
        return desk.alerts()


def at(t):
    return t.strftime("%Y-%m-%d %H:%M:%S")


def run_alerts(a, reports, router, work, top):
    k = K
    certs = live_desk.certificates(a.source, a.build)
    password, login = live_desk.mailbox_login(work)
    for old in ("desk.sqlite", "desk.sqlite-wal", "desk.sqlite-shm", "serve.log"):  # a kept run's
        if os.path.exists(os.path.join(work, old)):
            os.remove(os.path.join(work, old))
    with servers.Dovecot(servers.fresh_folder(top, "dovecot"), certs, password) as dove:
        desk = live_desk.LiveDesk(a.tool, os.path.join(work, "desk.sqlite"), work, dove.url(host="127.0.0.1"),
                                  login, os.path.join(certs, "ca.pem"), every=1)
        try:
            if not check(not desk.problems, "the live desk runs, an admin's token reads /api/alerts %s" %
                         desk.problems):
                return
            line = Line(dove, live_desk.LAB_ROUTERS, desk, desk.db, PATIENCE)
            # Start times in the past hours, as the mails of an evening arrive; the rules
            # read the runs' own times, the desk's clock not at all.
            base = datetime.datetime.utcnow().replace(microsecond=0) - 2 * WINDOW
            t = base
            for n in range(10, 11 + k):
                line.arrive(reports["clean-line"], n, t)
                t += datetime.timedelta(minutes=3)
            check(line.settled(desk) == [], "clean-line: %d subscribers' runs, no alert" % (k + 1))
            for n in range(20, 21 + k):
                line.arrive(reports["policing-router"], n, t)
                t += datetime.timedelta(minutes=3)
            check(line.settled(desk) == [], "policing-router: %d subscribers' runs through one policing router, "
                                        "no alert" % (k + 1))
            lossy = list(range(30, 30 + k))
            first = t
            for i, n in enumerate(lossy):
                line.arrive(reports["lossy-router"], n, t)
                last = t
                t += datetime.timedelta(minutes=4)
                if i + 1 < k:
                    got = line.settled(desk)
                    check(got == [], "lossy-router: no alert after %d distinct subscriber(s) %s" % (i + 1, got))
            opened = wait_for("lossy-router: an alert open after %d distinct subscribers" % k,
                              lambda: [x for x in desk.alerts() or [] if x.get("state") == "open"])
            check_opened(desk, opened, router, k, at(first), at(last))

            # The fault removed: the same subscribers' clean runs, after their lossy
            # ones and within the window that still holds those. Fewer than K distinct
            # subscribers' leave it open; the K-th's closes it.
            for i, n in enumerate(lossy):
                line.arrive(reports["clean-line"], n, t)
                t += datetime.timedelta(minutes=2)
                if i + 1 < k:
                    got = line.settled(desk)
                    check(len(got) == 1 and got[0]["state"] == "open",
                          "clean runs of %d subscriber(s) after the lossy ones: the alert still open %s" % (i + 1, got))
            closed = wait_for("clean runs of %d subscribers through %s: the alert closed" % (k, router),
                              lambda: [x for x in desk.alerts() or [] if x.get("state") == "closed"])
            check(len(desk.alerts() or []) == 1, "one alert in all, opened once and closed %s" % desk.alerts())
            check_closed(desk, closed)
            check_history(desk, closed, k)
        finally:
            desk.close()
        check(password not in desk.output(),
              "the mailbox login is in no line the desk wrote")


def check_opened(desk, opened, router, k, first, last):
    x = opened[0] if opened else {}
    check(len(opened) == 1 and x.get("router") == router and x.get("cause") == "loss",
          "the alert names %s, cause loss %s" % (router, opened))
    check(x.get("subscribers") == k, "the alert counts %d distinct subscribers (%s)" % (k, x.get("subscribers")))
    check(str(x.get("first_run", "")).startswith(first) and str(x.get("last_run", "")).startswith(last),
          "the alert's first and last run: %s, %s (%s, %s)" % (first, last, x.get("first_run"), x.get("last_run")))


def check_closed(desk, closed):
    x = closed[0] if closed else {}
    check(x.get("closed") and not x.get("closed_by") and not x.get("note"),
          "closed by the runs, not by an admin: at %s %s" % (x.get("closed"), x))


def check_history(desk, closed, k):
    """The alert's page in an admin's session: its history, opened by the runs at the
    K-th subscriber, updated, closed by the runs."""
    if not (closed and desk.log_in()):
        check(False, "the alert's page in an admin's session")
        return
    status, page = desk.page("/alerts?id=%d" % closed[0]["id"])
    table = page.split("<h2>History</h2>", 1)[-1].split("</table>", 1)[0]
    events = [[html.unescape(re.sub(r"<[^>]*>", "", c)) for c in re.findall(r"<td>(.*?)</td>", row)]
              for row in re.findall(r"<tr>(.*?)</tr>", table) if "<td>" in row]
    kinds = [e[1] for e in events if len(e) > 3]
    check(status == 200 and kinds[:1] == ["opened"] and kinds[-1:] == ["closed"] and
          set(kinds[1:-1]) <= {"updated"} and all(e[2] == "the runs" for e in events),
          "the history: opened, updated, closed, each by the runs %s" % kinds)
    check(bool(events) and events[0][3].startswith("%d subscribers" % k),
          "opened with %d subscribers, not fewer: %r" % (k, events[0][3] if events else None))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("tool", "lab-report", "source", "build"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--keep", help="where the reports and the desk's files stay")
    a = p.parse_args()
    a.build = os.path.abspath(a.build)
    why = servers.Dovecot.available()
    if why:
        print("SKIPPED: %s" % why)
        return SKIP
    top, work = live_desk.scratch(a.build, "lab-alerts", a.keep)
    try:
        started = time.monotonic()
        keep = os.path.join(work, "reports")
        reports, out = lab_reports(a, keep)
        if reports is None:
            print(out.strip().splitlines()[-1] if out.strip() else "skipped")
            return SKIP
        print("the program's runs: %.0f s" % (time.monotonic() - started), flush=True)
        if reports:
            router = loss_start(os.path.join(keep, "lossy-router", "expected.json"))
            started = time.monotonic()
            run_alerts(a, reports, router, work, top)
            print("the desk's part: %.0f s" % (time.monotonic() - started))
    finally:
        shutil.rmtree(top, ignore_errors=True)
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    print("lab alerts: %d check(s) failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
