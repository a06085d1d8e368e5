#!/usr/bin/python3
"""Figures of network-test-report (prints them; asserts nothing).

  1. a report of about 50 MB (years of runs from one PC: the sandbox run of the
     program, 100 pings a hop, repeated with other subscriber IDs) read by the tool:
     wall time and peak memory (maximum resident set) against the file size, for the
     text summary and for --json
  1b. a crafted report of about 11 MB: one run whose trace names 60,000 hops and whose
     60,000 ping series measured addresses no hop names (a shape that made the matching
     of series to hops quadratic), read, judged and rendered in every mode: the text
     summary, --json, --csv, --html, ingest into SQLite, and hops (text and page)
  2. 10,000 reports (one run each, lab-like, four hops) ingested into SQLite: wall
     time, then the same folder again (nothing new is stored)

Usage: reader_bench.py --tool network-test-report --compose reader_compose --source DIR
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


def measure(cmd):
    """Wall seconds and peak RSS in kB of one run of cmd (through /usr/bin/time -v)."""
    start = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-v", *cmd], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    err = p.stderr.decode("utf-8", "replace")
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1))
    cpu = sum(float(re.search(r"%s time \(seconds\): ([\d.]+)" % k, err).group(1)) for k in ("User", "System"))
    return wall, rss, p.returncode, err, cpu


def crafted_report(path, hops=60000):
    """One run: a trace of `hops` hops (10.x.y.z) and as many ping series of addresses
    no hop names (172.x.y.z)."""
    rule = "=" * 79 + "\r\n"
    quad = lambda first, k: "%d.%d.%d.%d" % (first, k // 65536, k // 256 % 256, k % 256)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("\r\n\r\n\r\n" + rule + "ID: 1\r\nEmail: a@b.sk; Meno a priezvisko: J; Číslo: 1\r\n\r\n" +
                rule + "Začiatok testu: 2026-12-16 09:05:03.000120\r\n\r\n" + rule)
        f.write("\r\nTracert to 10.0.0.1:\r\ntraceroute to 10.0.0.1 (10.0.0.1), 30 hops max, 60 byte packets\r\n")
        f.writelines(" %d  %s  0.1 ms 0.1 ms 0.1 ms\r\n" % (k + 1, quad(10, k)) for k in range(hops))
        f.write("\r\n\r\n" + rule)
        f.writelines(rule + "%s : xmt/rcv/%%loss = 100/97/3%%, min/avg/max = 0.1/0.2/0.3\r\n\r\n" % quad(172, k)
                     for k in range(hops))
    return os.path.getsize(path) / 1e6


def with_id(run_text, n):
    return re.sub(r"\r\nID: [^\r]*\r\n", "\r\nID: %d\r\n" % n, run_text, count=1)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    p.add_argument("--compose", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--mb", type=int, default=50)
    p.add_argument("--reports", type=int, default=10000)
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix="nt-reader-bench-")
    summary = []
    load = open("/proc/loadavg").read().split()[:3]
    print("machine: %d cores, load average %s (wall times grow with the load; CPU times do not)" %
          (os.cpu_count(), " ".join(load)))
    try:
        run_text = open(os.path.join(a.source, "tests/reader/fixtures/sandbox/TEST_OUTPUT.txt"),
                        "rb").read().decode("utf-8")
        big = os.path.join(work, "TEST_OUTPUT.txt")
        size = 0
        n = 0
        with open(big, "wb") as f:
            while size < a.mb * 1000 * 1000:
                chunk = with_id(run_text, 100000 + n).encode("utf-8")
                f.write(chunk)
                size += len(chunk)
                n += 1
        mb = size / 1e6
        print("== 1. One report of %.1f MB, %d runs (the sandbox run, 100 pings a hop)" % (mb, n))
        for label, extra in (("text summary", []), ("--json", ["--json"])):
            times, rsses, cpus = [], [], []
            for _ in range(3):
                wall, rss, code, err, cpu = measure([a.tool, *extra, big])
                cpus.append(cpu)
                if code != 0:
                    print("FAILED: exit %d\n%s" % (code, err[-500:]))
                    return 1
                times.append(wall)
                rsses.append(rss)
            best = min(times)
            peak = max(rsses) / 1024
            print("$ network-test-report %s%s   (best of 3)" % (" ".join(extra) + " " if extra else "", big))
            print("   wall %.2f s (runs: %s), CPU %.2f s, peak memory %.0f MB = %.2f x the file" %
                  (best, " ".join("%.2f" % t for t in times), min(cpus), peak, peak * 1.048576 / mb))
            summary.append(("read %.0f MB report, %s, wall" % (mb, label), "%.2f s" % best, "< 2 s",
                            "met" if best < 2 else "MISSED"))
            summary.append(("read %.0f MB report, %s, CPU (user+sys)" % (mb, label), "%.2f s" % min(cpus),
                            "< 2 s", "met" if min(cpus) < 2 else "MISSED"))
            summary.append(("peak memory, %s, x file size" % label, "%.2fx" % (peak * 1.048576 / mb), "< 3x",
                            "met" if peak * 1.048576 / mb < 3 else "MISSED"))

        crafted = os.path.join(work, "crafted", "TEST_OUTPUT.txt")
        os.makedirs(os.path.dirname(crafted))
        mb = crafted_report(crafted)
        db = os.path.join(work, "crafted.sqlite")
        page = os.path.join(work, "crafted.html")
        print("\n== 1b. A crafted report of %.1f MB: 60,000 hops, no series of their addresses" % mb)
        for label, cmd in (("text summary", [crafted]), ("--json", ["--json", crafted]),
                           ("--csv", ["--csv", crafted]), ("--html", ["--html", page, crafted]),
                           ("ingest", ["ingest", crafted, "--db", db]), ("hops", ["hops", "--db", db]),
                           ("hops --html", ["hops", "--db", db, "--html", page])):
            times, cpus, rsses = [], [], []
            for _ in range(3):
                if label == "ingest" and os.path.exists(db):
                    os.remove(db)
                wall, rss, code, err, cpu = measure([a.tool, *cmd])
                if code != 0:
                    print("FAILED: exit %d\n%s" % (code, err[-500:]))
                    return 1
                times.append(wall)
                cpus.append(cpu)
                rsses.append(rss)
            best = min(times)
            print("$ network-test-report %s   (best of 3)" % " ".join(cmd))
            print("   wall %.2f s (runs: %s), CPU %.2f s, peak memory %.0f MB" %
                  (best, " ".join("%.2f" % t for t in times), min(cpus), max(rsses) / 1024))
            summary.append(("crafted %.0f MB report, %s, wall" % (mb, label), "%.2f s" % best, "< 2 s",
                            "met" if best < 2 else "MISSED"))
            summary.append(("crafted %.0f MB report, %s, CPU (user+sys)" % (mb, label), "%.2f s" % min(cpus),
                            "< 2 s", "met" if min(cpus) < 2 else "MISSED"))

        print("\n== 2. Ingesting %d reports into SQLite" % a.reports)
        composed = os.path.join(work, "composed")
        subprocess.run([a.compose, composed], check=True)
        one = open(os.path.join(composed, "lab-loss/TEST_OUTPUT.txt"), "rb").read().decode("utf-8")
        folder = os.path.join(work, "mailbox")
        for k in range(a.reports):
            sub = os.path.join(folder, "%03d" % (k // 100))
            os.makedirs(sub, exist_ok=True)
            with open(os.path.join(sub, "%05d.txt" % k), "wb") as f:
                f.write(with_id(one, 500000 + k).encode("utf-8"))
        db = os.path.join(work, "runs.sqlite")
        for label in ("first ingest", "same folder again"):
            wall, rss, code, err, cpu = measure([a.tool, "ingest", folder, "--db", db])
            line = [l for l in err.splitlines() if "run(s) read" in l]
            print("$ network-test-report ingest %s --db %s   (%s)" % (folder, db, label))
            print("   wall %.1f s, CPU %.1f s, peak memory %.0f MB; %s" %
                  (wall, cpu, rss / 1024, line[0] if line else err[-300:]))
            if code != 0:
                return 1
            summary.append(("ingest %d reports, %s" % (a.reports, label), "%.1f s" % wall, "< 60 s",
                            "met" if wall < 60 else "MISSED"))
        print("   database: %.1f MB" % (os.path.getsize(db) / 1e6))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print_summary("report reader", summary)
    return 0


def print_summary(title, rows):
    """The figures' table as scripts/bench.sh prints its own: rows of (figure, measured,
    target, verdict)."""
    print("\n== Summary (%s)" % title)
    print("%-52s %12s %10s  %s" % ("figure", "measured", "target", "verdict"))
    for row in rows:
        print("%-52s %12s %10s  %s" % row)


if __name__ == "__main__":
    sys.exit(main())
