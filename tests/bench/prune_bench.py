#!/usr/bin/python3
"""Figures of removing personal data (prints them; asserts nothing): 100,000 runs made
from the lab's real reports (each a subscriber of its own, started 40 to 99 days ago)
ingested into SQLite and into PostgreSQL (a throwaway cluster in the build tree, fsync
on), then `prune --keep-days 30`, which removes them all, 500 runs a transaction: the
wall time of the whole prune, its batches and the longest one (the longest that the
desk's other work may wait on the store).

Usage: prune_bench.py --tool network-test-report --source DIR --build DIR [--runs N]
"""

import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reader"))
import mails  # noqa: E402
from reader_bench import print_summary  # noqa: E402
import servers  # noqa: E402


def write_runs(source, folder, count):
    texts = mails.lab_texts(source)
    today = datetime.date.today()
    os.makedirs(folder)
    for first in range(0, count, 1000):
        with open(os.path.join(folder, "%07d.txt" % first), "w", encoding="utf-8") as f:
            for n in range(first, min(first + 1000, count)):
                day = (today - datetime.timedelta(days=40 + n % 60)).isoformat()
                f.write(mails.vary_report(texts[n % 3], n, day))


def prune(a, db, label, rows):
    subprocess.run([a.tool, "ingest", a.folder, "--db", db], check=True, capture_output=True)
    start = time.monotonic()
    p = subprocess.run([a.tool, "prune", "--db", db, "--keep-days", "30"], capture_output=True, text=True)
    wall = time.monotonic() - start
    m = re.search(r"(\d+) run\(s\).* in (\d+) batch\(es\), the longest (\d+) ms", p.stdout)
    print("$ network-test-report prune --db %s --keep-days 30" % db)
    print("   wall %.1f s; %s" % (wall, p.stdout.strip()[-160:] if p.returncode == 0 else p.stderr.strip()[-300:]))
    if m:
        rows.append(("prune of %s runs, %s" % (m.group(1), label), "%.1f s" % wall, "-", "-"))
        rows.append(("  its longest transaction (of %s), %s" % (m.group(2), label), "%s ms" % m.group(3),
                     "< 1000 ms", "ok" if int(m.group(3)) < 1000 else "SLOW"))


def main():
    p = argparse.ArgumentParser()
    for name in ("tool", "source", "build"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--runs", type=int, default=100000)
    a = p.parse_args()
    top = tempfile.mkdtemp(prefix="prune-bench-", dir=os.path.join(os.path.abspath(a.build), "tests/bench"))
    os.chmod(top, 0o755)
    rows = []
    try:
        a.folder = os.path.join(top, "runs")
        write_runs(a.source, a.folder, a.runs)
        print("== %d runs, started 40 to 99 days ago; prune keeps 30 days" % a.runs)
        prune(a, os.path.join(top, "runs.sqlite"), "SQLite", rows)
        why = servers.Postgres.available()
        if why:
            print("SKIPPED PostgreSQL: %s" % why)
        else:
            with servers.Postgres(servers.fresh_folder(top, "postgres"), fsync=True) as pg:
                prune(a, pg.create("prune"), "PostgreSQL", rows)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print_summary("personal data", rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
