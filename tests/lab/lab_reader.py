#!/usr/bin/python3
"""The report reader across the fresh reports of one lab_window run, for support staff
who get many: each kept folder (TEST_OUTPUT.txt, mail.eml and expected.json, written
by lab_window.py) is ingested with the lab reports kept in the repository, and the hop
view lists each place where loss starts as one line, with the runs of both days. Then
the HTML page of a fresh lossy run in headless Chromium: its charts shown, no console
error, the loss verdict on top; its PNG goes to --screenshots for a person to look at.

lab_windows.py runs this inside a private network namespace (unshare -n): the browser
talks to its driver on loopback and has nothing else to reach.

Usage: lab_reader.py --reader network-test-report --source DIR --screenshots DIR FOLDER...
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reader"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import browser  # noqa: E402
import lab_verdicts  # noqa: E402
from e2e_run import FAILURES, check  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--reader", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--screenshots", required=True)
    p.add_argument("folders", nargs="+")
    args = p.parse_args()
    fixtures = os.path.join(args.source, "tests", "reader", "fixtures", "lab")
    kept = [os.path.join(fixtures, d) for d in sorted(os.listdir(fixtures))
            if os.path.isdir(os.path.join(fixtures, d))]
    expectations = {}
    for folder in args.folders + kept:
        with open(os.path.join(folder, "expected.json")) as f:
            expectations[folder] = json.load(f)

    work = tempfile.mkdtemp(prefix="nt-lab-reader-")
    try:
        db = os.path.join(work, "runs.sqlite")
        r = subprocess.run([args.reader, "ingest", *expectations, "--db", db], capture_output=True,
                           timeout=120)
        told = r.stderr.decode("utf-8", "replace").strip()
        check(r.returncode == 0 and "%d stored, %d stored already" % (len(expectations), len(expectations))
              in told, "ingest: each report and its mail are one run (%s)" % told)
        lab_verdicts.check_places(args.reader, db, expectations.values(), check,
                                  "hops across today's lab runs and the kept ones")

        lossy = [f for f in args.folders
                 if any(v["code"] == "loss_from_hop" for v in expectations[f]["verdicts"])]
        if not browser.available():
            print("SKIPPED the page in the browser: chromium or chromedriver missing")
        elif check(lossy, "a lossy lab run among %s" % args.folders):
            folder = lossy[0]
            name = os.path.basename(folder)
            page = os.path.join(work, "report.html")
            r = subprocess.run([args.reader, "--html", page, os.path.join(folder, "TEST_OUTPUT.txt")],
                               capture_output=True, timeout=120)
            check(r.returncode == 0, "the page of the %s run written" % name)
            loss = [v for v in expectations[folder]["verdicts"] if v["code"] == "loss_from_hop"][0]
            d = browser.Driver()
            try:
                charts, bad = d.load(page)
                # The latency chart where the report holds the series beside the runs.
                report = open(os.path.join(folder, "TEST_OUTPUT.txt"), encoding="utf-8").read()
                kinds = ["hops", "throughput"] + (["latency"] if "Odozva pri zaťažení" in report else []) \
                    + ["counters"]
                check([c["kind"] for c in charts] == kinds and browser.charts_shown(charts),
                      "the %s page shows every chart %s" % (name, [c["kind"] for c in charts]))
                check(not bad, "no script error or blocked fetch in the console %s" % bad[:2])
                top = d.first_fault()
                check(top.startswith("fault " + loss["text"]), "the loss verdict on top: %r" % top[:120])
                png = os.path.join(args.screenshots, "lab-report-%s.png" % name)
                shot = d.shoot(png)
                check(shot.startswith(b"\x89PNG") and len(shot) > 20000, "PNG of the page: %s" % png)
            finally:
                d.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("lab reader: %s" % ("%d check(s) failed" % len(FAILURES) if FAILURES else "every check passed"))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
