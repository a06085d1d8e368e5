#!/usr/bin/python3
"""Figures of the support desk (prints them; asserts nothing):

  1. 100,000 runs made from the lab's real reports (each a subscriber of its own with
     its own addresses and day; 1,000 files of 100 runs, about 7 GB) ingested into
     SQLite and into PostgreSQL (a throwaway cluster in the build tree, fsync on, on a
     Unix socket in a short folder under /tmp): wall time, the tool's CPU time, and reading alone
  2. hops and fleet on those 100,000 runs, each engine: wall time (best of 3); find
     (by e-mail, subscriber ID, phone, name, run key) and page, each engine: wall time
     of the whole command, process start included (best of 5)
  3. 1,000 mails (the program's own, as 1,000 subscribers) in a Dovecot mailbox on a
     loopback port, fetched and stored into SQLite: wall time

Usage: desk_bench.py --tool network-test-report --source DIR --build DIR [--runs N]
                     [--mails N] [--cores N]

--cores N pins the benchmark, the tool and the servers it starts to the machine's first
N cores (CI's machine has two), so that the figures do not depend on a larger machine.
"""

import argparse
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reader"))
import mails  # noqa: E402
import servers  # noqa: E402
import desk_live  # noqa: E402
import desk_served  # noqa: E402
from reader_bench import print_summary  # noqa: E402


def measure(cmd, env=None):
    """Wall seconds, the command's CPU seconds (user + system), exit status, standard
    error."""
    start = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-v", *cmd], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       env=dict(os.environ, **(env or {})))
    wall = time.monotonic() - start
    err = p.stderr.decode("utf-8", "replace")
    cpu = sum(float(m) for m in re.findall(r"(?:User|System) time \(seconds\): ([\d.]+)", err))
    return wall, cpu, p.returncode, err


def said(err):
    lines = [l for l in err.splitlines() if "run(s)" in l and "Command being timed" not in l]
    return lines[-1].strip() if lines else err.strip()[-300:]


def best_of(n, cmd):
    times, code = [], 0
    for _ in range(n):
        wall, _, code, _ = measure(cmd)
        times.append(wall)
    return times, code


def find_and_page(a, db, engine, work, summary, people):
    """find by each thing a desk is told, and one run's page. The name is the commonest
    full name (a few hundred subscribers: the first 20 shown), the phone in another
    spacing than the subscriber wrote it."""
    who = max(people, key=lambda p: (p["runs"] < 20, p["runs"]))
    commonest = collections.Counter(mails.plain(p["name"]).lower() for p in people if p["name"]).most_common(1)
    out = subprocess.run([a.tool, "find", who["email"], "--db", db, "--json"], capture_output=True).stdout.decode()
    key = json.loads(out.splitlines()[0])["run_key"] if out else "0" * 12
    for label, text in (("e-mail", who["email"].upper()), ("subscriber ID", who["id"]),
                        ("phone", mails.phone_as_typed(who["digits"], 2 + int(who["id"]))),
                        ("name", commonest[0][0]), ("run key", key[:12])):
        times, code = best_of(5, [a.tool, "find", text, "--db", db])
        print("$ network-test-report find %r --db %s > /dev/null   (best of 5: %s)" %
              (text, db, " ".join("%.3f" % t for t in times)))
        summary.append(("find by %s on %d runs, %s" % (label, a.runs, engine), "%.3f s" % min(times),
                        "< 0.1 s", "met" if code in (0, 1) and min(times) < 0.1 else "MISSED"))
    page = os.path.join(work, "page.html")
    times, code = best_of(5, [a.tool, "page", key[:12], "--db", db, "--html", page])
    print("$ network-test-report page %s --db %s --html %s   (best of 5: %s)" %
          (key[:12], db, page, " ".join("%.3f" % t for t in times)))
    summary.append(("page of one run of %d, %s" % (a.runs, engine), "%.3f s" % min(times), "< 0.5 s",
                    "met" if code == 0 and min(times) < 0.5 else "MISSED"))


def live_desk(a, db, engine, people, summary):
    """The live desk's figures on this store of a.runs runs (desk_live.py): the time
    from a mail's arrival in the mailbox to the open alert (target under 2 x
    --fetch-every; the desk polls, so a short --fetch-every stands for IDLE's 10 s),
    and the detection's cost per arriving run."""
    desk_live.figures(a, db, engine, people, summary)


def main():
    p = argparse.ArgumentParser()
    for name in ("tool", "source", "build"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--runs", type=int, default=100000)
    p.add_argument("--mails", type=int, default=1000)
    p.add_argument("--cores", type=int, default=0, help="0: every core")
    a = p.parse_args()
    every = sorted(os.sched_getaffinity(0))
    desk_cores = load_cores = every
    if 0 < a.cores < len(every):
        # Children (the tool, PostgreSQL, Dovecot) inherit the set; the served desk's
        # agents run on the cores left.
        os.sched_setaffinity(0, every[:a.cores])
        desk_cores, load_cores = every[:a.cores], every[a.cores:]
    served = []
    a.build = os.path.abspath(a.build)
    summary = []
    top = tempfile.mkdtemp(prefix="desk-bench-", dir=a.build)
    os.chmod(top, 0o755)
    work = tempfile.mkdtemp(prefix="nt-desk-bench-")
    pg = None
    print("machine: %d cores, the benchmark on %d of them; load average %s (wall times grow "
          "with the load)" % (os.cpu_count(), len(os.sched_getaffinity(0)),
                              " ".join(open("/proc/loadavg").read().split()[:3])))
    try:
        folder = os.path.join(work, "runs")
        start = time.monotonic()
        files, people = mails.desk_runs(folder, a.runs, per_file=100)
        size = sum(os.path.getsize(f) for f in files)
        print("== 1. %d runs from the lab's reports: %d files, %.1f GB (made in %.0f s)" %
              (a.runs, len(files), size / 1e9, time.monotonic() - start))
        print("   %d subscribers (1 to %d runs each) behind %d access routers, over 60 days" %
              (len(people), max(p["runs"] for p in people), len({p["access"] for p in people})))

        wall, cpu, code, err = measure([a.tool, "--json", folder])
        print("$ network-test-report --json %s > /dev/null   (reading alone, one thread)" % folder)
        print("   wall %.1f s, CPU %.1f s" % (wall, cpu))

        targets = [("SQLite", os.path.join(work, "runs.sqlite"), 60)]
        why = servers.Postgres.available()
        if why:
            print("SKIPPED PostgreSQL: %s" % why)
        else:
            pg = servers.Postgres(servers.fresh_folder(top, "postgres"), fsync=True)
            targets.append(("PostgreSQL", pg.create("bench"), 120))
        for engine, db, target in targets:
            wall, cpu, code, err = measure([a.tool, "ingest", folder, "--db", db])
            print("$ network-test-report ingest %s --db %s" % (folder, db))
            print("   wall %.1f s, CPU %.1f s (the tool; threads reading on every core it has); %s" %
                  (wall, cpu, said(err)))
            summary.append(("ingest %d runs into %s" % (a.runs, engine), "%.1f s" % wall,
                            "< %d s" % target, "met" if code == 0 and wall < target else "MISSED"))
            for command in (["hops"], ["fleet"], ["fleet", "--since", "2026-11-24"]):
                times = []
                for _ in range(3):
                    wall, cpu, code, err = measure([a.tool, *command, "--db", db])
                    times.append(wall)
                print("$ network-test-report %s --db %s > /dev/null   (best of 3: %s)" %
                      (" ".join(command), db, " ".join("%.2f" % t for t in times)))
                summary.append(("%s on %d runs, %s" % (" ".join(command), a.runs, engine),
                                "%.2f s" % min(times), "< 1 s",
                                "met" if code == 0 and min(times) < 1 else "MISSED"))
            find_and_page(a, db, engine, work, summary, people)
            desk_served.figures(a, db, engine, people, desk_cores, load_cores, served)
            live_desk(a, db, engine, people, summary)
        if os.path.exists(targets[0][1]):
            print("   SQLite file: %.1f MB" % (os.path.getsize(targets[0][1]) / 1e6))
        if pg:
            print("   PostgreSQL database: %s" % pg.psql("bench", "SELECT pg_size_pretty(pg_database_size('bench'))").strip())
            pg.close()
        shutil.rmtree(folder, ignore_errors=True)

        print("\n== 2. %d mails fetched from Dovecot and stored" % a.mails)
        why = servers.Dovecot.available()
        if why:
            print("SKIPPED Dovecot: %s" % why)
        else:
            certs = os.path.join(a.build, "tests/certs")
            subprocess.run(["/bin/bash", os.path.join(a.source, "scripts/standins/make_certs.sh"), certs],
                           check=True, capture_output=True)
            login = os.path.join(work, "login")
            with open(login, "w") as f:
                f.write("desk:bench-only-login\n")
            os.chmod(login, 0o600)  # the tool refuses a login others can read
            with servers.Dovecot(servers.fresh_folder(top, "dovecot"), certs, "bench-only-login") as dove:
                reports = mails.report_mails(a.source)
                for n in range(a.mails):
                    dove.deliver(mails.as_subscriber(reports[n % len(reports)], 300000 + n))
                db = os.path.join(work, "mail.sqlite")
                wall, cpu, code, err = measure([a.tool, "fetch", dove.url(), "--db", db, "--login-file", login,
                                                "--ca-bundle", os.path.join(certs, "ca.pem")])
                print("$ network-test-report fetch %s --db %s --login-file ... --ca-bundle ..." % (dove.url(), db))
                print("   wall %.1f s, CPU %.1f s; %s" % (wall, cpu, said(err)))
                summary.append(("fetch %d mails from Dovecot into SQLite" % a.mails, "%.1f s" % wall, "< 30 s",
                                "met" if code == 0 and wall < 30 else "MISSED"))
    finally:
        if pg:
            pg.close()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(top, ignore_errors=True)
    print_summary("support desk", summary)
    desk_served.table(served)
    return 0


if __name__ == "__main__":
    sys.exit(main())
