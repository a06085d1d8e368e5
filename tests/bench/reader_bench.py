#!/usr/bin/python3
"""Figures of network-test-report (prints them; asserts nothing).

  1. a report of about 50 MB (years of runs from one PC: the sandbox run of the
     program, 100 pings a hop, repeated with other subscriber IDs) read by the tool:
     wall time and peak memory (maximum resident set) against the file size, for the
     text summary and for --json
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
    print("\n== Summary (report reader)")
    print("%-52s %12s %10s  %s" % ("figure", "measured", "target", "verdict"))
    for row in summary:
        print("%-52s %12s %10s  %s" % row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
