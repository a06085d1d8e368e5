#!/usr/bin/python3
"""network-test-report as support staff run it, and its pages in a real browser.

  figures   the program's own reports (the sandbox fixture, its received e-mail, and
            a fresh run made now with the real programs on loopback) read into the
            same figures that a plain regular expression finds in their ping and
            iperf3 outputs
  inputs    bad input named with file and line, the rest read, exit status 0;
            nothing readable: 1; a usage fault: 2
  csv       rows of kind run and hop
  latency   latency under load in every form (latency_cli.py); without the series
            none of it
  store     ingest twice: the database is the same; hops puts the lossy router first;
            hops and fleet --since a date, days back or hours back, on runs that
            started on known days before today
  lab       real reports of the line lab (fixtures/lab) and their received mails:
            the exact figures, every verdict as expected.json says (where loss
            starts, the silent hop no fault, the shaped rates within 15 %, the
            failures of servers that are down), and the hop view across them
  paths     reports, e-mails and a database in a folder named with letters beyond
            ASCII ("Správy"), named back as they are
  codepages reports from Windows PCs in other display languages (code pages 1252,
            1251, 1257), written by the program's own encoder (under Wine: by the
            Windows program under an English, Russian and Lithuanian locale), read
            with --encoding into the figures and verdicts of the same run in UTF-8,
            and without it whole with the code page named; a UTF-16 copy and the
            report pasted into a mail's text read alike
  safety    a report whose fields hold terminal controls, bidirectional controls,
            right-to-left letters and "%1" placeholders, in a file named
            "report %2 kopia %5.txt": nothing reaches the terminal, every text as it
            stands, the page's fields isolated in the browser (PNG); an output that
            names an input or another report is refused with exit status 2 and
            nothing written; the store and pages made 0600, a login file that
            others can read refused
  browser   the HTML pages in headless Chromium through chromedriver: no script
            error, every chart shown, a PNG of each for a person to look at

Usage: cli_test.py --tool network-test-report [--compose reader_compose]
                   [--sandbox reader_sandbox_report] --source DIR [--out DIR]
                   [--only GROUP,...] [--windows-root Z: --runner COMMAND...]
  --compose       makes the inputs of inputs, csv, latency, store and browser
  --sandbox       the program's stages for the fresh report (without it: none)
  --runner        the Windows build under Wine: the command that runs the tool and
                  reader_compose (the rest of the line); --windows-root is the drive
                  that stands for this machine's root, and every path is handed to
                  them in that form (Z:\\tmp\\...)
Everything it starts (the sandbox run's stand-ins, chromedriver and Chromium) ends
before it returns. Nothing is contacted beyond loopback.
"""

import argparse
import collections
import csv
import datetime
import io
import json
import os
import quopri
import re
import shutil
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import browser  # noqa: E402
from checklist import FAILURES, check  # noqa: E402
import lab_verdicts  # noqa: E402
import latency_cli  # noqa: E402
import mails  # noqa: E402


def arg(a, x):
    """An argument as the tool takes it: an absolute path of this machine in the
    Windows form under Wine."""
    if a.windows_root and x.startswith("/"):
        return a.windows_root + x.replace("/", "\\")
    return x


def command(a, program, *extra):
    return [*a.runner, program, *(arg(a, x) for x in extra)]


def run(a, tool, *extra, env=None):
    p = subprocess.run(command(a, tool, *extra), capture_output=True, timeout=120, env=env)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


# --- an oracle that knows nothing of the reader ----------------------------------

PING = re.compile(r"^(\S+) : xmt/rcv/%loss = (\d+)/(\d+)/(\d+)%(?:, min/avg/max = ([\d.]+)/([\d.]+)/([\d.]+))?\r?$",
                  re.M)
SUM = re.compile(r"^\[SUM\]\s+\S+\s+sec\s+\S+ \w+\s+([\d.]+) (\w?)bits/sec(?:\s+(\d+))?\s+(sender|receiver)\r?$",
                 re.M)
SCALE = {"": 1e-6, "K": 1e-3, "M": 1.0, "G": 1e3}


# The latency series beside the throughput runs are fping's too, but no ping series of
# the route: the ping figures end where the first of them starts.
LATENCY_RECORDS = ("Odozva bez zaťaženia na ", "Odozva pri zaťažení Iperfu ")


def route_records(run_text):
    ends = [i for i in (run_text.find(r) for r in LATENCY_RECORDS) if i >= 0]
    return run_text[:min(ends)] if ends else run_text


def oracle(report_text):
    """Ping and iperf3 summary figures of every run, straight from the text."""
    runs = []
    for chunk in report_text.split("\r\nID: ")[1:]:
        pings = [(m.group(1), int(m.group(2)), int(m.group(3)), float(m.group(4)),
                  m.group(5) and float(m.group(5)), m.group(6) and float(m.group(6)),
                  m.group(7) and float(m.group(7))) for m in PING.finditer(route_records(chunk))]
        sums = [(float(m.group(1)) * SCALE[m.group(2)], m.group(3) and int(m.group(3)), m.group(4))
                for m in SUM.finditer(chunk)]
        runs.append((pings, sums))
    return runs


ECHO = re.compile(r"^(\S+) : \[\d+\], \d+ bytes, ([\d.]+) ms \(")


def destination_oracle(run_text):
    """The destination of one run's trace heading with its series' echo times taken
    together: (address, median, jitter), jitter being the mean absolute difference of
    consecutive answers within a series."""
    address = re.search(r"traceroute to \S+ \(([\d.]+)\)", run_text).group(1)
    times, steps, series = [], [], []
    for line in route_records(run_text).splitlines():
        m = ECHO.match(line)
        if m:
            series.append((m.group(1), float(m.group(2))))
        elif "xmt/rcv/%loss" in line:
            mine = [t for a, t in series if a == address]
            if line.startswith(address + " ") and mine:
                times += mine
                steps += [abs(b - a) for a, b in zip(mine, mine[1:])]
            series = []
    times.sort()
    n = len(times)
    median = times[n // 2] if n % 2 else (times[n // 2 - 1] + times[n // 2]) / 2
    return address, median, sum(steps) / len(steps)


def compare_figures(name, json_lines, report_text):
    runs = [json.loads(line) for line in json_lines.splitlines()]
    expected = oracle(report_text)
    if not check(len(runs) == len(expected) and runs, "%s: %d run(s)" % (name, len(runs))):
        return
    for k, (r, (pings, sums)) in enumerate(zip(runs, expected)):
        got = [(p["address"], p["sent"], p["received"], p["loss_percent"], p["rtt_min_ms"],
                p["rtt_avg_ms"], p["rtt_max_ms"]) for p in r["pings"] if not p["failed"]]
        want = [(a, s, rc, lo, mi or None, av or None, ma or None) for a, s, rc, lo, mi, av, ma in pings]
        check(got == want, "%s run %d: every ping series' figures %s" % (name, k + 1, got[:1]))
        got_sums = []
        for t in (t for t in r["throughput"] if not t["failed"]):  # a failed run prints no sum
            got_sums.append((t["sender_mbps"], t["retransmissions"], "sender"))
            got_sums.append((t["receiver_mbps"], None, "receiver"))
        close = len(got_sums) == len(sums) and all(
            abs(g[0] - w[0]) < 1e-9 * max(1, w[0]) and g[1] == w[1] and g[2] == w[2]
            for g, w in zip(got_sums, sums))
        check(close, "%s run %d: every iperf3 sender and receiver rate and retransmissions" % (name, k + 1))
        check(r["complete"] and not r["notes"], "%s run %d: complete, nothing not understood" % (name, k + 1))
        address, median, jitter = destination_oracle(report_text.split("\r\nID: ")[k + 1])
        d = r["destination"]
        check(d["address"] == address and abs(d["rtt_median_ms"] - median) < 1e-9 and
              abs(d["jitter_ms"] - jitter) < 1e-9,
              "%s run %d: the destination's median and jitter %s" % (name, k + 1, d))


def test_figures(a, work):
    fixture = os.path.join(a.source, "tests/reader/fixtures/sandbox")
    text = open(os.path.join(fixture, "TEST_OUTPUT.txt"), "rb").read().decode("utf-8")
    for f in ("TEST_OUTPUT.txt", "report.eml"):
        code, out, err = run(a, a.tool, "--json", os.path.join(fixture, f))
        check(code == 0, "fixture %s read (exit %d) %s" % (f, code, err.strip()[:200]))
        check(out.endswith("}\n") and "\r" not in out, "fixture %s: JSON lines end in LF alone" % f)
        compare_figures("fixture " + f, out, text)

    # The destination's jitter in every form: text, CSV and page.
    address, median, jitter = destination_oracle(text)
    report = os.path.join(fixture, "TEST_OUTPUT.txt")
    code, out, _ = run(a, a.tool, report)
    check(code == 0 and "Destination %s: 0 of 300 probes lost (0%%) in 3 series; RTT min 0.046 ms, "
          "median %g ms, jitter %g ms" % (address, round(median, 3), round(jitter, 3)) in out,
          "text: the destination's median and jitter (%g, %g)" % (median, jitter))
    code, out, _ = run(a, a.tool, "--csv", report)
    row = next(r for r in csv.DictReader(io.StringIO(out)) if r["kind"] == "run")
    check(abs(float(row["jitter_ms"]) - jitter) < 1e-9 and abs(float(row["rtt_median_ms"]) - median) < 1e-9,
          "CSV: the destination's median and jitter on the run row %s" % row["jitter_ms"])
    page = os.path.join(work, "sandbox.html")
    code, _, _ = run(a, a.tool, "--html", page, report)
    html = open(page, encoding="utf-8").read() if code == 0 else ""
    check('<p class="dest">Destination %s:' % address in html and "jitter %g ms" % round(jitter, 3) in html,
          "page: the destination's jitter under the route")

    if not a.sandbox:
        return
    # A fresh run of the program's stages with the real programs, now.
    fresh = os.path.join(work, "fresh")
    p = subprocess.run([a.sandbox, fresh, "--runs", "2", "--pings", "5", "--iperf-seconds", "1"],
                       capture_output=True, timeout=300)
    if check(p.returncode == 0, "a fresh sandbox report written (%s)" % p.stderr.decode()[-200:].strip()):
        text = open(os.path.join(fresh, "TEST_OUTPUT.txt"), "rb").read().decode("utf-8")
        code, out, err = run(a, a.tool, "--json", fresh)
        check(code == 0, "the fresh report read")
        compare_figures("fresh", out, text)

    # Two copies of the program started at once in one folder: their records interleave
    # in one report. The reader says so, and makes no verdict of mixed records.
    together = os.path.join(work, "together")
    copies = [subprocess.Popen([a.sandbox, together, "--pings", "5", "--iperf-seconds", "1"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for _ in range(2)]
    ended = [p.communicate(timeout=300)[1].decode()[-200:].strip() for p in copies]
    if check(all(p.returncode == 0 for p in copies), "two copies wrote one report (%s)" % ended):
        code, out, err = run(a, a.tool, "--json", together)
        runs = [json.loads(line) for line in out.splitlines()]
        verdicts = [[(v["code"], v["severity"]) for v in r["verdicts"]] for r in runs]
        print("        two copies: %s" % verdicts, flush=True)
        check(code == 0 and len(runs) == 2 and verdicts[1] == [("interleaved_runs", "info")] and
              ("interleaved_runs", "info") in verdicts[0] and
              not any(sev == "fault" for vs in verdicts for _, sev in vs),
              "two copies: both runs said to be interleaved, no verdict made of mixed records")
        withheld = runs[1]["verdicts"][0] if len(runs) == 2 and runs[1]["verdicts"] else {}
        check("Withheld" in withheld.get("text", "") and
              any("a second" in e for e in withheld.get("evidence", [])),
              "two copies: the withheld verdicts and the records found twice are named %s" %
              withheld.get("evidence", [])[:3])


def test_inputs(a, composed):
    code, out, err = run(a, a.tool, composed)
    check(code == 0, "a folder with bad files among good ones: exit 0 (%d)" % code)
    check(re.search(r"broken/no-attachment\.eml: error: the message has no attachment TEST_OUTPUT\.txt", err),
          "the e-mail without the report is named")
    check(re.search(r"broken/cut\.txt:\d+: warning: the file ends without a line end", err),
          "the cut file is named with its line")
    check(re.search(r"broken/notes\.txt: error: no run found", err), "the text that is no report is named")
    check(re.search(r"windows/TEST_OUTPUT\.txt:6: warning: \d+ line\(s\) are not valid UTF-8", err),
          "the windows-1250 report read with the fall-back, said with its first line")
    check("NOT COMPLETE" in out and "line 234 (run): the run has no total time record" in out,
          "the cut run is shown, not complete, with the place")
    check("5 run(s) read from 4 of 6 file(s)" in err, "the count of runs and files")
    code, out, err = run(a, a.tool, "--encoding", "cp1250", os.path.join(composed, "windows"))
    check(code == 0 and "Nováková" in out and "not valid UTF-8" not in err,
          "--encoding cp1250 reads the Windows report without a warning")
    test_console_encoding(a, composed)
    code, out, err = run(a, a.tool, os.path.join(composed, "broken", "notes.txt"),
                         os.path.join(composed, "broken", "no-attachment.eml"), "/nonexistent/x.txt")
    check(code == 1 and arg(a, "/nonexistent/x.txt") + ": error: no such file or folder" in err,
          "nothing readable: exit 1, every path named (%d)" % code)
    for bad in (["--json", "--csv", composed], ["--encoding", "latin9", composed], [], ["--frobnicate"],
                ["ingest", composed], ["hops"], ["--rtt-rise", "-5", composed], ["--rtt-rise"],
                ["--console-encoding", "cp1250", composed], ["--console-encoding"]):
        code, _, err = run(a, a.tool, *bad)
        check(code == 2 and "network-test-report:" in err, "usage fault %s: exit 2" % bad)
    # An option the command does not use is refused, not ignored: named with the options
    # the command takes, before anything is read or made.
    db = os.path.join(composed, "never.sqlite")
    for bad, said in ((["hops", "--db", db, "--csv"], "--csv is not an option of hops: it takes --json, --with-home, "
                       "--html, --db, --since"),
                      (["fleet", "--db", db, "--rtt-rise", "50"], "--rtt-rise is not an option of fleet: it takes "
                       "--json, --csv, --html, --db, --since"),
                      (["fetch", "imaps://127.0.0.1:9/INBOX", "--db", db, "--rtt-rise", "50"],
                       "--rtt-rise is not an option of fetch: it takes --db, --login-file, --login-env, "
                       "--ca-bundle, --move-to, --save-to, --unreadable-to, --skipped, --handled, --encoding"),
                      (["ingest", composed, "--db", db, "--json"], "--json is not an option of ingest: it takes "
                       "--db, --encoding, --console-encoding, --rtt-rise"),
                      (["--db", db, composed], "--db is not an option for reading reports: it takes --json, "
                       "--csv, --html, --encoding, --console-encoding, --rtt-rise")):
        code, out, err = run(a, a.tool, *bad)
        check(code == 2 and not out and err.startswith("network-test-report: " + said + "\n") and
              not os.path.exists(db), "refused option %s: exit 2, said (%s)" % (bad[:1], err.strip()[:160]))
    code, out, _ = run(a, a.tool, "--help")
    check(code == 0 and "loss_from_hop" in out and "with 100 probes 3 or more" in out and
          "more than 2 spreads apart" in out and "at least 30 ms" in out and "50%" in out and
          "exceed 0.1% of the packets" in out and "From 60 ms added:" in out and
          "under 5\n                         ms A+, under 30 A, under 60 B, under 200 C, under 400 D" in out and
          "DSLReports" in out, "--help names the rules and their thresholds")
    usage = out.split("\n\n")[0]
    fetch = usage[usage.index("network-test-report fetch"):usage.index("network-test-report hops")]
    check(all(o in fetch for o in ("--db TARGET", "(--login-file FILE | --login-env NAME)", "[--ca-bundle FILE]",
                                   "[--move-to FOLDER]", "[--save-to FOLDER]", "[--encoding NAME]")),
          "--help: the fetch usage names every option fetch takes")


def test_console_encoding(a, composed):
    """The Windows report as a build before the console fix wrote it: tracert's last line
    in Slovak, its 852 bytes in the windows-1250 report unchanged."""
    source = os.path.join(composed, "windows", "TEST_OUTPUT.txt")
    with open(source, "rb") as f:
        data = f.read()
    slovak = "Trasovanie je dokončené."
    # Beside the composed folder, whose runs the other tests count.
    old = os.path.join(os.path.dirname(composed), "console", "TEST_OUTPUT.txt")
    os.makedirs(os.path.dirname(old), exist_ok=True)
    with open(old, "wb") as f:
        f.write(data.replace(b"Trace complete.", slovak.encode("cp852")))
    code, out, err = run(a, a.tool, "--encoding", "cp1250", old)
    check(code == 0 and "give --console-encoding cp852" in err,
          "an old report's 852 outputs: the option to give is said (%s)" % err.strip()[-200:])
    for command in ([], ["ingest", "--db", os.path.join(os.path.dirname(old), "runs.sqlite")]):
        code, out, err = run(a, a.tool, *command, "--encoding", "cp1250", "--console-encoding", "cp852",
                             *(["--json"] if not command else []), old)
        check(code == 0 and "--console-encoding" not in err, "%s --console-encoding cp852: read, no hint (%s)"
              % (command[:1] or ["read"], err.strip()[-200:]))
        if not command:
            check(json.loads(out.splitlines()[0])["trace"]["output"].rstrip().endswith(slovak),
                  "--console-encoding cp852: tracert's Slovak line read again")


def test_csv(a, work, composed):
    code, out, _ = run(a, a.tool, "--csv", os.path.join(composed, "lab-loss"), os.path.join(composed, "windows"))
    rows = list(csv.DictReader(io.StringIO(out)))
    runs = [r for r in rows if r["kind"] == "run"]
    hops = [r for r in rows if r["kind"] == "hop"]
    check(code == 0 and len(runs) == 2 and len(hops) == 9, "CSV: 2 run rows and 9 hop rows")
    check(out.count("\n") == out.count("\r\n") == len(rows) + 1 and "\r\r" not in out,
          "CSV: every row ends in CR LF, nothing more")
    check(runs[0]["verdicts"] == "loss_from_hop/fault;where_it_breaks/fault" and runs[0]["up_mbps"] == "94.1",
          "CSV run row: verdict codes with their severity, and rates %s" % runs[0]["verdicts"])
    lossy = [h for h in hops if h["address"] == "198.18.1.1"]
    check(lossy and lossy[0]["loss_percent"] == "23" and lossy[0]["rtt_avg_ms"] == "12.4",
          "CSV hop row: loss and RTT")
    check(any(h["silent"] == "1" and h["address"] == "" for h in hops), "CSV: the silent hop")

    # Every row has a cell for every column of the header, with and without the latency
    # series, also where a cell holds commas, quotes and line breaks (the hostile
    # report's fields); the verdicts cell: each code with its severity, once.
    more = os.path.join(work, "csv")
    for kind in ("--latency", "--hostile"):
        subprocess.run(command(a, a.compose, kind, more), check=True, timeout=120)
    inputs = [composed, more, os.path.join(a.source, "tests/reader/fixtures"),
              os.path.join(a.source, "tests/probes/stages/fixtures/whole_run/report_with_latency.txt")]
    code, out, _ = run(a, a.tool, "--csv", *inputs)
    rows = list(csv.reader(io.StringIO(out, newline="")))
    header = rows[0] if rows else []
    runs = [dict(zip(header, r)) for r in rows[1:] if r[0] == "run"]
    latency = [r for r in runs if r.get("up_added_ms")]
    check(code == 0 and header[-1:] == ["bb_down_loaded_loss_percent"] and len(rows) > 100 and latency and
          len(latency) < len(runs),
          "CSV of %d rows, %d runs, %d with the latency series" % (len(rows), len(runs), len(latency)))
    short = [(r[0], r[1][-40:], len(r)) for r in rows[1:] if len(r) != len(header)]
    check(not short, "CSV: every row has the header's %d cells %s" % (len(header), short[:3]))
    check(any("\r" in c or "," in c for r in rows for c in r), "CSV: cells with line breaks or commas among them")
    pairs = [v.split("/") for r in runs for v in r["verdicts"].split(";") if v]
    check(pairs and all(len(p) == 2 and p[1] in ("fault", "info") for p in pairs) and
          all(len(set(r["verdicts"].split(";"))) == len(r["verdicts"].split(";")) for r in runs) and
          any(r["verdicts"].startswith("latency_under_load/fault;latency_under_load/info") or
              "latency_under_load/fault" in r["verdicts"] and "latency_under_load/info" in r["verdicts"]
              for r in latency),
          "CSV: the verdicts cell, code/severity once each %s" % [r["verdicts"] for r in latency][:1])


def dump(db):
    con = sqlite3.connect(db)
    try:
        return "\n".join(con.iterdump())
    finally:
        con.close()


def test_store(a, work, composed):
    folder = os.path.join(work, "ingest")
    os.makedirs(folder)
    shutil.copytree(os.path.join(composed, "lab-loss"), os.path.join(folder, "a"))
    shutil.copytree(os.path.join(composed, "lab-silent"), os.path.join(folder, "b"))
    shutil.copytree(os.path.join(a.source, "tests/reader/fixtures/sandbox"), os.path.join(folder, "c"))
    db = os.path.join(work, "runs.sqlite")
    code, _, err = run(a, a.tool, "ingest", folder, "--db", db)
    check(code == 0 and "3 stored, 1 stored already" in err,
          "ingest: the sandbox report and its e-mail are one run (%s)" % err.strip())
    before = dump(db)
    code, _, err = run(a, a.tool, "ingest", folder, "--db", db)
    check(code == 0 and "0 stored, 4 stored already" in err, "ingest again: nothing new")
    check(dump(db) == before, "ingest again: the database is the same")
    code, out, _ = run(a, a.tool, "hops", "--db", db, "--json")
    hops = [json.loads(l) for l in out.splitlines()]
    check(code == 0 and hops and hops[0]["address"] == "198.18.1.1" and hops[0]["loss_starts_here"] == 1,
          "hops: the router where loss starts comes first %s" % (hops[:1],))
    page = os.path.join(work, "hops.html")
    code, out, _ = run(a, a.tool, "hops", "--db", db, "--html", page)
    lines = out.splitlines()
    routers = next((k for k, l in enumerate(lines) if "router address(es)" in l), -10)
    check(code == 0 and lines[2].startswith("198.18.0.1") and "198.18.1.1" in lines[2] and
          lines[routers + 2].startswith("198.18.1.1"),
          "hops: text tables, where loss starts first, then the lossy router first (%d: %r)"
          % (code, out[:400]))
    # The home routers (hop 1: 198.18.0.1 here) are a row of the router table only
    # --with-home; the place where loss starts names it either way.
    home = re.compile(r"<td><bdi>198\.18\.0\.1</bdi></td><td>\d+</td>")
    with_home = os.path.join(work, "hops-home.html")
    code, out, _ = run(a, a.tool, "hops", "--db", db, "--html", with_home, "--with-home")
    check(code == 0 and not home.search(open(page, encoding="utf-8").read()) and
          home.search(open(with_home, encoding="utf-8").read()) and re.search(r"^198\.18\.0\.1 +\d", out, re.M) and
          "\n198.18.0.1 " in "\n" + lines[2] and not re.search(r"^198\.18\.0\.1 +\d", "\n".join(lines[routers:]), re.M),
          "hops: the home router a row of the routers only --with-home")
    code, _, err = run(a, a.tool, "hops", "--db", os.path.join(work, "none.sqlite"))
    check(code == 1 and "no such database" in err and not os.path.exists(os.path.join(work, "none.sqlite")),
          "hops on a missing database: exit 1, nothing made")
    test_find_and_page(a, work, db)
    return page


def test_throughput_drop(a, work):
    """One subscriber's three runs of the clean lab line, the third's download a fifth
    of the first two's: find and page name the fall, reading the report alone does not."""
    text = mails.lab_texts(a.source)[1]
    folder = os.path.join(work, "drop")
    os.makedirs(folder)
    for k, day in enumerate(("2026-11-02", "2026-11-03", "2026-11-04")):
        report = mails.vary_report(text, 42, day)
        if k == 2:
            report = report.replace("171 MBytes  95.7 Mbits/sec                  receiver",
                                    "34.0 MBytes  18.9 Mbits/sec                  receiver")
        with open(os.path.join(folder, "%d.txt" % k), "w", encoding="utf-8", newline="") as f:
            f.write(report)
    db = os.path.join(work, "drop.sqlite")
    run(a, a.tool, "ingest", folder, "--db", db)
    code, out, _ = run(a, a.tool, "find", "user42@example.sk", "--db", db)
    drop = "throughput_drop: download fell to 18.9 Mbit/s, below half of the median 95.7 Mbit/s"
    check(code == 0 and out.count("fault throughput_drop") == 1 and drop in out and
          "changed: download fell from 95.7 to 18.9 Mbit/s" in out,
          "find: the third run's download fell, and only its (%r)" % out[-600:])
    key = [json.loads(l) for l in run(a, a.tool, "find", "user42@example.sk", "--db", db, "--json")[1].splitlines()][2]["run_key"]
    page = os.path.join(work, "drop.html")
    code, _, _ = run(a, a.tool, "page", key, "--db", db, "--html", page)
    with open(page, encoding="utf-8") as f:
        html = f.read()
    _, read_out, _ = run(a, a.tool, os.path.join(folder, "2.txt"))
    check(code == 0 and "download fell to 18.9 Mbit/s, below half of the median 95.7" in html and
          "fell to" not in read_out, "page: the fall named on the run's page, not when its report is read alone")


def test_find_and_page(a, work, db):
    """find by whatever the desk was told; page writes the page reading the report
    would write, from the text the store keeps."""
    con = sqlite3.connect(db)
    # A report of one run: its page as reading it writes it.
    key, email, phone, name, sid, report = con.execute(
        "SELECT run_key, email, phone, name, subscriber_id, source_path FROM run WHERE source_path IN "
        "(SELECT source_path FROM run WHERE source_path LIKE '%.txt' GROUP BY source_path "
        "HAVING COUNT(*) = 1) ORDER BY source_path").fetchone()
    con.close()
    words = name.split()
    for text in (email.upper(), sid, phone.replace(" ", ""), "+421" + phone.replace(" ", "")[1:],
                 words[-1].lower(), key[:10]):
        code, out, err = run(a, a.tool, "find", text, "--db", db, "--json")
        rows = [json.loads(l) for l in out.splitlines()]
        check(code == 0 and key in [r["run_key"] for r in rows] and
              len({r["subscriber"] for r in rows}) >= 1 and
              all(r["start_time"] <= s["start_time"] for r, s in zip(rows, rows[1:])
                  if r["subscriber"] == s["subscriber"]),
              "find %r: the run among its subscriber's runs, in time order (%d: %s)" % (text, code, err.strip()))
    code, out, _ = run(a, a.tool, "find", email, "--db", db)
    check(code == 0 and "down " in out and "run " + key[:12] in out, "find: a line a run (%r)" % out[:300])
    code, out, _ = run(a, a.tool, "find", email, "--db", db, "--csv")
    rows = list(csv.DictReader(io.StringIO(out)))
    check(code == 0 and rows and {"start_time", "down_mbps", "up_mbps", "loss_from", "gravest_code",
                                  "changes"} <= set(rows[0]), "find --csv: a row a run")
    code, out, err = run(a, a.tool, "find", "nobody@example.sk", "--db", db)
    check(code == 1 and out == "" and "0 subscriber(s)" in err, "find: nobody found, exit 1")

    page, read = os.path.join(work, "page.html"), os.path.join(work, "read.html")
    code, _, err = run(a, a.tool, "page", key[:12], "--db", db, "--html", page)
    run(a, a.tool, "--html", read, report)
    with open(page, "rb") as f:
        made = f.read()
    with open(read, "rb") as f:
        want = f.read()
    check(code == 0 and made == want and b"Raw records" in made,
          "page: the same page as reading the report, its raw records in it (%d: %s)" % (code, err.strip()))
    code, _, err = run(a, a.tool, "page", "f" * 65, "--db", db, "--html", page)
    check(code == 1 and "no stored run" in err, "page of an unknown key: exit 1 (%s)" % err.strip())
    code, _, err = run(a, a.tool, "page", key, "--db", db, "--html", db)
    check(code == 2, "page: --html naming the store is refused")
    test_throughput_drop(a, work)
    # A run stored before the store kept texts.
    old = os.path.join(work, "old.sqlite")
    shutil.copy(db, old)
    con = sqlite3.connect(old)
    con.execute("UPDATE run SET report_text = NULL")
    con.commit()
    con.close()
    code, _, err = run(a, a.tool, "page", key, "--db", old, "--html", page)
    check(code == 1 and "before the store kept report texts" in err and report in err,
          "page of a run stored without its text: says so and names its report (%s)" % err.strip())


START = re.compile(r"(?<=iatok testu: )\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")


def since_start(form, now):
    """What --since FORM names at the time `now` (seconds since the epoch), this
    machine's local time: N days back from that day's midnight, N hours back to the
    second, counted as time that passed."""
    if form.endswith("d"):
        day = datetime.date.fromtimestamp(now) - datetime.timedelta(days=int(form[:-1]))
        return day.isoformat()
    if form.endswith("h"):
        return datetime.datetime.fromtimestamp(now - 3600 * int(form[:-1])).strftime("%Y-%m-%d %H:%M:%S")
    return form


def test_since(a, work):
    """hops and fleet over a period named by a date or by days or hours back from now: a
    store whose runs started on known days before today, at known times before now."""
    texts = mails.lab_texts(a.source)
    for attempt in range(2):  # once more if the day changed under the test
        now = time.time()
        today = datetime.date.fromtimestamp(now)
        at = lambda days, hms: "%s %s" % ((today - datetime.timedelta(days=days)).isoformat(), hms)
        ago = lambda hours: datetime.datetime.fromtimestamp(now - 3600 * hours).strftime("%Y-%m-%d %H:%M:%S")
        starts = [ago(2), ago(30), at(3, "12:00:00"), at(7, "00:00:30"), at(8, "23:59:30"), at(20, "12:00:00")]
        folder = os.path.join(work, "since-%d" % attempt)
        os.makedirs(folder)
        for n, start in enumerate(starts):
            text = mails.vary_report(texts[n % 2], 900 + n)
            with open(os.path.join(folder, "%d.txt" % n), "w", encoding="utf-8", newline="") as f:
                f.write(START.sub(start, text, count=1))
        db = os.path.join(folder, "runs.sqlite")
        code, _, err = run(a, a.tool, "ingest", folder, "--db", db)
        check(code == 0 and "%d stored" % len(starts) in err, "since: %d runs stored (%s)" % (len(starts), err.strip()))
        results = {}
        for form in ("7d", "8d", "0d", "3d", "24h", "31h", "1h", (today - datetime.timedelta(days=7)).isoformat()):
            # The tool reads the clock itself: any second between the asking and the
            # answer is the right "now" for it.
            before = time.time()
            answers = (run(a, a.tool, "hops", "--db", db, "--since", form),
                       run(a, a.tool, "fleet", "--db", db, "--since", form, "--json"))
            seconds = range(int(before), int(time.time()) + 1)
            results[form] = answers + (sorted({since_start(form, t) for t in seconds}),)
        if datetime.date.fromtimestamp(time.time()) == today:
            break
    for form, ((code, out, err), (fcode, fout, _), starts_then) in results.items():
        first = out.splitlines()[0] if out else err.strip()
        shown = re.search(r"started since (\S+(?: \d\d:\d\d:\d\d)?): ", first)
        start = shown.group(1) if shown and shown.group(1) in starts_then else starts_then[0]
        want = sum(1 for s in starts if s >= start)
        check(code == (0 if want else 1) and
              first.startswith("Where loss starts, across %d stored run(s) started since %s: " % (want, start)),
              "hops --since %s: the %d run(s) from %s on (%s)" % (form, want, start, first))
        period = json.loads(fout.splitlines()[0]) if fcode in (0, 1) and fout else {}
        check(period.get("since") in starts_then and period.get("runs") == want,
              "fleet --since %s: the period from %s, %d run(s) %s" % (form, start, want, period))
    # 7d and the date of the day 7 days back are one period; the day before it is the
    # eighth.
    check(results["7d"][0][1] == results[(today - datetime.timedelta(days=7)).isoformat()][0][1] and
          "across 4 stored" in results["7d"][0][1] and "across 5 stored" in results["8d"][0][1],
          "hops --since 7d: from the midnight that began the day 7 days back")
    for bad in ("7", "7x", "-7d", "1.5d", "24.11.2026", "7 d"):
        for command in ("hops", "fleet"):
            code, out, err = run(a, a.tool, command, "--db", db, "--since", bad)
            check(code == 2 and not out and "--since needs a date, YYYY-MM-DD, or days or hours back: 7d, 24h" in err,
                  "%s --since %r: refused, exit 2" % (command, bad))


def test_paths(a, work):
    """Support PCs keep reports in folders named in Slovak: a report, an e-mail, a note
    and a database whose names hold letters beyond ASCII are read, made and named."""
    lab = os.path.join(a.source, "tests/reader/fixtures/lab/bad-line")
    lossy = next(v["address"] for v in json.load(open(os.path.join(lab, "expected.json")))["verdicts"]
                 if v["code"] == "loss_from_hop")
    top = os.path.join(work, "Správy")
    folder = os.path.join(top, "Žilina")
    os.makedirs(folder)
    report = os.path.join(folder, "report.txt")
    shutil.copy(os.path.join(lab, "TEST_OUTPUT.txt"), report)
    shutil.copy(os.path.join(lab, "mail.eml"), os.path.join(folder, "pošta.eml"))
    with open(os.path.join(folder, "poznámky.txt"), "w", encoding="utf-8") as f:
        f.write("Dobrý deň,\r\nlinka je pomalá.\r\n")

    code, out, err = run(a, a.tool, "--json", report)
    runs = [json.loads(line) for line in out.splitlines()]
    check(code == 0 and [r["file"] for r in runs] == [arg(a, report)],
          "a report in Správy read, its name given back as it is %s %s" % ([r["file"] for r in runs], err[-200:]))
    code, out, err = run(a, a.tool, "--json", top)
    names = sorted(r["file"].replace("\\", "/").split("/Správy/")[-1] for r in map(json.loads, out.splitlines()))
    check(code == 0 and names == ["Žilina/pošta.eml [TEST_OUTPUT.txt]", "Žilina/report.txt"],
          "the folder Správy: the report and the e-mail, named %s" % names)
    check(re.search(r"Žilina/poznámky\.txt: error: no run found", err), "the note named in its error")

    db = os.path.join(top, "databáza.sqlite")
    code, _, err = run(a, a.tool, "ingest", top, "--db", db)
    check(code == 0 and "1 stored, 1 stored already" in err and os.path.isfile(db),
          "ingest: the database made under its name in Správy (%s)" % err.strip()[-200:])
    before = dump(db) if os.path.isfile(db) else None
    code, _, err = run(a, a.tool, "ingest", top, "--db", db)
    check(code == 0 and "0 stored, 2 stored already" in err and dump(db) == before,
          "ingest again: the database is the same")
    code, out, _ = run(a, a.tool, "hops", "--db", db, "--json")
    hops = [json.loads(line) for line in out.splitlines()]
    check(code == 0 and hops and hops[0]["address"] == lossy and hops[0]["loss_starts_here"] == 1,
          "hops: the router where loss starts, %s, first %s" % (lossy, hops[:1]))


# (Qt's name, --encoding, Python's codec, the locale a Windows with it runs, the code
# pages named when it is read without --encoding)
CODE_PAGES = [
    ("windows-1252", "cp1252", "cp1252", "en_US.UTF-8", "(windows-1252)"),
    ("windows-1251", "cp1251", "cp1251", "ru_RU.UTF-8",
     "(windows-874, windows-1251, windows-1253, windows-1255 or windows-1256)"),
    ("windows-1257", "cp1257", "cp1257", "lt_LT.UTF-8", "(windows-1257)"),
]


def same_run(got, want):
    """Everything but the file and the key (which follows the bytes as written)."""
    strip = lambda r: {k: v for k, v in r.items() if k not in ("file", "key")}
    return strip(got) == strip(want)


def test_code_pages(a, work):
    folder = os.path.join(work, "code-pages")
    want = None
    for qt, name, codec, locale, pages in CODE_PAGES:
        env = dict(os.environ, NT_WINE_LANG=locale)
        p = subprocess.run(command(a, a.compose, "--code-page", qt, folder), capture_output=True,
                           timeout=120, env=env)
        if not check(p.returncode == 0, "%s: a report written (%s)" % (qt, p.stderr.decode()[-200:].strip())):
            continue
        report = os.path.join(folder, qt, "TEST_OUTPUT.txt")
        raw = open(report, "rb").read()
        check(b"<U+" in raw and b"\r\n" in raw and b"\n" not in raw.replace(b"\r\n", b""),
              "%s: letters the code page lacks as <U+XXXX>, CR LF line ends" % qt)
        if want is None:  # the same run each time
            code, out, _ = run(a, a.tool, "--json", os.path.join(folder, "utf-8", "TEST_OUTPUT.txt"))
            want = json.loads(out)

        code, out, err = run(a, a.tool, "--json", "--encoding", name, report)
        got = json.loads(out) if code == 0 else {}
        check(code == 0 and same_run(got, want) and "warning" not in err,
              "%s with --encoding %s: the run as in UTF-8 (%s)" % (qt, name, got.get("subscriber")))
        code, out, err = run(a, a.tool, "--encoding", name, report)
        check(want["subscriber"]["name"] in out and "<U+" not in out,
              "%s: the text output shows the letters, not the escapes" % qt)

        code, out, err = run(a, a.tool, "--json", report)
        got = json.loads(out) if code == 0 else {}
        check(code == 0 and got["complete"] and not got["notes"] and
              [v["text"] for v in got["verdicts"]] == [v["text"] for v in want["verdicts"]] and
              got["total_time"] == want["total_time"],
              "%s without --encoding: read whole, the same verdicts" % qt)
        check(("give --encoding with that PC's code page " + pages) in err,
              "%s without --encoding: the code page named (%s)" % (qt, err.strip()[-160:]))

        # Copies: saved from Notepad as "Unicode" (as PowerShell 5 redirects), and the
        # report pasted into a mail's text by a mail program in that code page.
        text = raw.decode(codec)
        copy = os.path.join(folder, qt, "copy.txt")
        with open(copy, "wb") as f:
            f.write(b"\xff\xfe" + text.encode("utf-16-le"))
        pasted = os.path.join(folder, qt, "pasted.eml")
        with open(pasted, "wb") as f:
            f.write(b"From: jana@example.sk\r\nTo: support@example.sk\r\nSubject: test\r\n"
                    b"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=" + qt.encode() +
                    b"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                    quopri.encodestring(raw))
        code, out, err = run(a, a.tool, "--json", copy, pasted)
        got = [json.loads(line) for line in out.splitlines()] if code == 0 else []
        for k, (f, said) in enumerate(((copy, "UTF-16 (little-endian) with a byte order mark"),
                                       (pasted, "the report pasted into its text is read"))):
            check(len(got) == 2 and same_run(got[k], want) and said in err,
                  "%s %s: the run as in UTF-8, and said (%s)" % (qt, os.path.basename(f), err.strip()[-160:]))


# The subscriber's fields of the hostile report, as reader_compose --hostile writes them.
HOSTILE = {"id": "77%1%2\x1b[2J", "email": "jana%9@example.sk\x07",
           "name": "Jana %3 Nov\u00e1kov\u00e1 \u202eabc \u05e9\u05dc\u05d5\u05dd",
           "phone": "0901 234 567\r\x1b]0;pwned\x07 %4"}
BIDI = set("\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069")


def terminal_safe(data):
    """No control character but the line feed, no C1 control, no bidirectional control."""
    text = data.decode("utf-8")
    return not any(c < 0x20 and c not in (0x09, 0x0A) or c == 0x7F for c in data) and \
        not any("\x80" <= ch <= "\x9f" or ch in BIDI for ch in text)


def test_safety(a, work):
    folder = os.path.join(work, "hostile")
    subprocess.run(command(a, a.compose, "--hostile", folder), check=True, timeout=120)
    report = os.path.join(folder, "report %2 kopia %5.txt")
    p = subprocess.run(command(a, a.tool, report), capture_output=True, timeout=120)
    out, err = p.stdout.decode("utf-8"), p.stderr.decode("utf-8")
    check(p.returncode == 0 and terminal_safe(p.stdout) and terminal_safe(p.stderr),
          "text output: no terminal or bidirectional control reaches the terminal")
    check(("== %s, run 1 (lines 1-200)" % arg(a, report)) in out,
          "text output: the file name with its %2 and %5 as it is")
    check("ID 77%1%2\\x1b[2J, jana%9@example.sk\\x07, Jana %3 Nov\u00e1kov\u00e1 <U+202E>abc " in out and
          "0901 234 567\\x0d\\x1b]0;pwned\\x07 %4" in out and
          "Couldn't connect %1%2 \\x1b[31m<U+202E><U+2066>red" in out and
          '"\\x1b[5m%1 blink <U+2067>x<U+009B>2J"' in out,
          "text output: every control shown as a mark, every %N as it stands")
    code, out, _ = run(a, a.tool, "--json", report)
    r = json.loads(out) if code == 0 else {}
    check(code == 0 and r["file"] == arg(a, report) and r["subscriber"] == HOSTILE,
          "JSON: the file name and the fields as they are")
    code, out, _ = run(a, a.tool, "--csv", report)
    rows = list(csv.DictReader(io.StringIO(out)))
    check(code == 0 and rows and rows[0]["file"] == arg(a, report) and rows[0]["name"] == HOSTILE["name"],
          "CSV: the file name and the fields as they are")
    page = os.path.join(work, "hostile.html")
    code, _, err = run(a, a.tool, "--html", page, report)
    html = open(page, encoding="utf-8").read() if code == 0 else ""
    check(code == 0 and "report %2 kopia %5.txt" in html and "77%1%2\\x1b[2J" in html and
          not any(ch in BIDI for ch in html) and "\x1b" not in html,
          "HTML: the fields as they stand, controls as marks")

    # Never overwrite an input: refused before anything is written.
    others = os.path.join(work, "others")
    os.makedirs(others)
    shutil.copy(os.path.join(a.source, "tests/reader/fixtures/sandbox/TEST_OUTPUT.txt"), others)
    shutil.copy(os.path.join(a.source, "tests/reader/fixtures/sandbox/report.eml"), others)
    db = os.path.join(work, "hostile.sqlite")
    code, _, _ = run(a, a.tool, "ingest", report, "--db", db)
    check(code == 0, "ingest the hostile report")
    refused = [
        ("--html the input", ["--html", report, report], report),
        ("--html a report that is no input", ["--html", os.path.join(others, "TEST_OUTPUT.txt"), report],
         os.path.join(others, "TEST_OUTPUT.txt")),
        ("--html an input of a folder", ["--html", os.path.join(others, "report.eml"), others],
         os.path.join(others, "report.eml")),
        ("ingest --db an input", ["ingest", others, "--db", os.path.join(others, "report.eml")],
         os.path.join(others, "report.eml")),
        ("ingest --db a report", ["ingest", report, "--db", os.path.join(others, "TEST_OUTPUT.txt")],
         os.path.join(others, "TEST_OUTPUT.txt")),
        ("hops --html its database", ["hops", "--db", db, "--html", db], db),
    ]
    login = os.path.join(work, "login.txt")
    with open(login, "w") as f:
        f.write("desk:stand-in\n")  # never sent: the command stops before it connects
    refused.append(("fetch --db its login file",
                    ["fetch", "imaps://127.0.0.1:9/INBOX", "--login-file", login, "--db", login], login))
    for what, extra, target in refused:
        before = open(target, "rb").read()
        code, out, err = run(a, a.tool, *extra)
        check(code == 2 and "it is not overwritten, nothing was written" in err and not out and
              open(target, "rb").read() == before, "%s: refused, exit 2 (%d: %s)" % (what, code, err.strip()[-120:]))
    code, _, _ = run(a, a.tool, "--html", page, report)
    check(code == 0, "a page written before is written again")
    return page


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def test_permissions(a, work):
    """What the tool writes holds subscribers' personal data: a store, a page it makes is
    its owner's alone (0600) whatever the umask gives; a page there before keeps its
    own permissions. A login file that others can read is refused, with how to fix it."""
    if a.runner:
        print("SKIPPED permissions: Unix permissions (the Windows build's files take an ACL)")
        return
    folder = os.path.join(work, "permissions")
    os.makedirs(folder)
    report = os.path.join(a.source, "tests/reader/fixtures/sandbox/TEST_OUTPUT.txt")
    db = os.path.join(folder, "runs.sqlite")
    made = []
    old = os.umask(0o002)  # a umask that would let the group and others read
    try:
        for what, extra, path in (
                ("--html", ["--html", os.path.join(folder, "run.html"), report], "run.html"),
                ("ingest --db", ["ingest", report, "--db", db], "runs.sqlite"),
                ("hops --html", ["hops", "--db", db, "--html", os.path.join(folder, "hops.html")], "hops.html"),
                ("fleet --html", ["fleet", "--db", db, "--html", os.path.join(folder, "fleet.html")],
                 "fleet.html")):
            code, _, err = run(a, a.tool, *extra)
            made.append((what, code, mode(os.path.join(folder, path)) if code == 0 else err.strip()[-100:]))
        kept = os.path.join(folder, "kept.html")
        with open(kept, "w") as f:
            f.write("an older page\n")
        os.chmod(kept, 0o644)
        code, _, _ = run(a, a.tool, "--html", kept, report)
        made.append(("--html over a page there", code, mode(kept)))
    finally:
        os.umask(old)
    check(made == [(w, 0, 0o600) for w, _, _ in made[:-1]] + [("--html over a page there", 0, 0o644)],
          "the store and pages made 0600, a page there before keeps its 0644 %s" %
          [(w, c, oct(m) if isinstance(m, int) else m) for w, c, m in made])

    login = os.path.join(folder, "login")
    with open(login, "w") as f:
        f.write("desk:stand-in\n")  # never sent: the command stops before it connects
    store = os.path.join(folder, "fetch.sqlite")
    for perms in (0o644, 0o640, 0o604):
        os.chmod(login, perms)
        code, out, err = run(a, a.tool, "fetch", "imaps://127.0.0.1:9/INBOX", "--db", store, "--login-file", login)
        check(code == 1 and not out and ("can be read by others than its owner; make it its owner's alone "
                                         "(chmod 600 %s)" % login) in err and "stand-in" not in err and
              not os.path.exists(store),
              "a login file of mode %o: refused, how to fix it said (%s)" % (perms, err.strip()[-160:]))
    os.chmod(login, 0o600)
    code, _, err = run(a, a.tool, "fetch", "imaps://127.0.0.1:9/INBOX", "--db", store, "--login-file", login)
    check(code == 1 and "can be read by others" not in err and mode(store) == 0o600,
          "a login file of mode 600 is taken; the store it made is 0600 (%s)" % err.strip()[-120:])


def test_bidi_page(page, png):
    """The subscriber's fields stay in their order: a right-to-left name does not pull
    the phone number after it to its left."""
    if not browser.available():
        print("SKIPPED bidi page: chromium or chromedriver missing")
        return
    d = browser.Driver()
    try:
        _, bad = d.load(page)
        check(not bad, "hostile page: no script error or blocked fetch %s" % bad[:2])
        order = d.run(BIDI_ORDER.replace("FIELD", "bdi"))
        check(order["who"] and order["overview"],
              "hostile page: the fields left to right, in the subscriber line and the overview %s" % order)
        shot = d.shoot(png)
        check(shot.startswith(b"\x89PNG"), "PNG of the hostile page in %s" % png)
    finally:
        d.close()


BIDI_ORDER = """
function inOrder(container) {
  // Each field ends before the next begins, in reading order: on the same line its
  // pieces all stand left of the next field, or the next field begins on a later line.
  var fields = Array.from(container.querySelectorAll('FIELD')).map(function (e) {
    return Array.from(e.getClientRects()); });
  return fields.length >= 4 && fields.every(function (rects, i) {
    if (i == 0) return true;
    var next = rects[0], before = fields[i - 1];
    var same = before.filter(function (r) { return Math.abs(r.top - next.top) <= 2; });
    return same.every(function (r) { return r.right <= next.left + 1; }) &&
           before[0].top <= next.top + 2; });
}
return {who: inOrder(document.querySelector('p.who')),
        overview: inOrder(document.querySelector('table.overview tr:nth-child(2) td:nth-child(2)'))};
"""


# --- the browser ------------------------------------------------------------------

def test_browser(a, work, composed, pages):
    """pages: (page, chart kinds, the first fault verdict's start or None, PNG name)."""
    if not browser.available():
        print("SKIPPED browser: chromium or chromedriver missing (scripts/setup.sh installs them)")
        return
    report_page = os.path.join(work, "report.html")
    code, _, err = run(a, a.tool, "--html", report_page, os.path.join(composed, "lab-loss"),
                       os.path.join(composed, "lab-silent"), os.path.join(composed, "windows"),
                       os.path.join(a.source, "tests/reader/fixtures/sandbox/TEST_OUTPUT.txt"))
    check(code == 0, "the report page written")
    html = open(report_page, encoding="utf-8").read()
    check("<script" not in html and "http://" not in html.replace("http://www.w3.org/2000/svg", "")
          .replace("http://www.kwakkelflap.com", "") and "https://" not in html,
          "the page holds no script and no outside address")
    pages = [(report_page, ["hops", "throughput", "counters"] * 4,
              "loss starts between hop 1 (198.18.0.1) and hop 2 (198.18.1.1)", "reader_report.png")] + pages
    d = browser.Driver()
    try:
        for page, kinds, fault, png in pages:
            name = os.path.basename(page)
            charts, bad = d.load(page)
            check([c["kind"] for c in charts] == kinds, "%s: every chart there %s" %
                  (name, [c["kind"] for c in charts]))
            check(browser.charts_shown(charts), "%s: every chart shown with its marks" % name)
            check(not bad, "%s: no script error or blocked fetch in the console %s" % (name, bad[:2]))
            if fault:
                top = d.first_fault()
                check(top.startswith("fault " + fault), "%s: the first fault verdict at the top: %r" % (name, top[:100]))
            if page == report_page:
                d.run("document.querySelector('details').open = true;")
                raw = d.run("return document.querySelector('details pre').getBoundingClientRect().height")
                check(raw > 100, "the raw records fold open")
                d.run("document.querySelector('details').open = false;")
            shot = d.shoot(os.path.join(a.out, png))
            check(shot.startswith(b"\x89PNG") and len(shot) > 20000, "PNG of %s in %s" % (png, a.out))
    finally:
        d.close()


def test_lab(a, work):
    """Reports of the line lab (fixtures/lab/SCENARIO/: the report, the received mail and
    expected.json, see lab_verdicts.py): the exact figures, the verdicts, and the hop view
    across them. Returns the pages for the browser: a lab run's report and hop view."""
    lab = os.path.join(a.source, "tests/reader/fixtures/lab")
    scenarios = sorted(d for d in os.listdir(lab) if os.path.isdir(os.path.join(lab, d)))
    check(len(scenarios) >= 3, "lab reports of %s" % scenarios)
    expectations = {}
    for scenario in scenarios:
        folder = os.path.join(lab, scenario)
        expected = expectations[scenario] = json.load(open(os.path.join(folder, "expected.json")))
        print("--- lab %s: %s" % (scenario, expected["scenario"]), flush=True)
        text = open(os.path.join(folder, "TEST_OUTPUT.txt"), "rb").read().decode("utf-8")
        for f in ("TEST_OUTPUT.txt", "mail.eml"):
            code, runs, err = lab_verdicts.read_runs(command(a, a.tool), arg(a, os.path.join(folder, f)))
            check(code == 0 and len(runs) == 1, "lab %s %s: read (%s)" % (scenario, f, err.strip()[-200:]))
            compare_figures("lab %s %s" % (scenario, f), "\n".join(json.dumps(r) for r in runs), text)
            lab_verdicts.check_runs(runs, expected, check, "lab %s" % scenario)

    # The hop view across the lab's reports and mails: the place where loss starts is
    # one line, and the routers on either side of it lead the list.
    db = os.path.join(work, "lab.sqlite")
    code, _, err = run(a, a.tool, "ingest", lab, "--db", db)
    check(code == 0 and "%d stored, %d stored already" % (len(scenarios), len(scenarios)) in err,
          "lab: each report and its mail stored as one run (%s)" % err.strip())
    lab_verdicts.check_places(command(a, a.tool), arg(a, db), expectations.values(), check, "lab hops")
    page = os.path.join(work, "lab-hops.html")
    code, _, _ = run(a, a.tool, "hops", "--db", db, "--html", page)
    check(code == 0, "lab hops: the page written")
    loss = {s: v for s, e in expectations.items() for v in e["verdicts"] if v["code"] == "loss_from_hop"}
    # Hop 1, each subscriber's home router (198.18.1.1 in the lab), only when asked: the
    # places name it all the same.
    code, out, _ = run(a, a.tool, "hops", "--db", db, "--json")
    without = [json.loads(line)["address"] for line in out.splitlines()]
    code, out, _ = run(a, a.tool, "hops", "--db", db, "--json", "--with-home")
    routers = [json.loads(line) for line in out.splitlines()]
    check(code == 0 and "198.18.1.1" in [r["address"] for r in routers] and "198.18.1.1" not in without and
          [r["address"] for r in routers if r["address"] != "198.18.1.1"] == without,
          "lab hops: the home router only --with-home %s" % without)
    here = collections.Counter(v["address"] for v in loss.values())
    # Loss from the first hop on has no router before it.
    after = collections.Counter(v["last_clean_address"] for v in loss.values() if v["last_clean_address"])
    sides = sorted(set(here) | set(after), key=lambda r: (-here[r] - after[r], -here[r]))
    want = [(r, here[r], after[r]) for r in sides]
    got = [(r["address"], r["loss_starts_here"], r["loss_starts_after"]) for r in routers[:len(want)]]
    check(got == want, "lab hops: the routers on either side of a place where loss starts first, "
                       "by its runs %s" % got)
    # Loss in a router's own answers ranks nothing: the router that polices its echoes
    # and the one that answers no ping count no place where loss starts of their own
    # (only those of the other runs that name the same address), and where no other run
    # names them they come after them; the latter with no loss figure.
    for name, code in (("policing-router", "icmp_rate_limit"), ("pingless-router", "no_ping_answer")):
        v = next((v for v in expectations.get(name, {}).get("verdicts", []) if v["code"] == code), None)
        r = next((r for r in routers if v and r["address"] == v["address"]), None)
        named = r and here[r["address"]] + after[r["address"]] > 0
        check(r and r["loss_starts_here"] == here[r["address"]] and (named or routers.index(r) >= len(want)) and
              (code != "no_ping_answer" or (r["measured_runs"] < r["runs"] and r["no_reply_runs"] >= 1)) and
              (code != "icmp_rate_limit" or r["limiting_runs"] >= 1),
              "lab hops: %s's router %s ranks after the places where loss starts %s" % (name, v and v["address"], r))

    bad = sorted(loss)[0]
    report = os.path.join(work, "lab-report.html")
    code, _, _ = run(a, a.tool, "--html", report, os.path.join(lab, bad, "TEST_OUTPUT.txt"))
    check(code == 0, "lab: the page of the %s report written" % bad)
    # Where it breaks and the use-case view, in the text and on the page.
    page_text = open(report, encoding="utf-8").read() if code == 0 else ""
    code, out, _ = run(a, a.tool, os.path.join(lab, bad, "TEST_OUTPUT.txt"))
    check(code == 0 and "\n  FAULT it breaks beyond the access line, in the provider's network or "
          "further out (sure): " in out and "\nUse cases:\n  video calls  poor: loss " in out and
          "\n  streaming    good: DOWN received " in out and
          '<table class="uses">' in page_text and "it breaks beyond the access line" in page_text,
          "lab %s: where it breaks and the use-case view, in the text and on the page" % bad)
    return [(report, ["hops", "throughput", "counters"], loss[bad]["text"], "reader_lab_%s.png" % bad),
            (page, ["hop-distribution"], None, "reader_lab_hops.png")]


def main():
    p = argparse.ArgumentParser()
    for name in ("tool", "source"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--compose")
    p.add_argument("--sandbox")
    p.add_argument("--out")
    p.add_argument("--only", default="")
    p.add_argument("--windows-root")
    p.add_argument("--runner", nargs=argparse.REMAINDER, default=[])
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix="nt-reader-cli-")
    try:
        composed = os.path.join(work, "composed")
        only = a.only.split(",") if a.only else ["figures", "inputs", "csv", "latency", "store", "browser",
                                                  "lab", "paths", "codepages", "safety"]
        if {"inputs", "csv", "latency", "store", "browser"} & set(only):
            if not a.compose:
                p.error("--compose is needed for %s" % ",".join(only))
            subprocess.run(command(a, a.compose, composed), check=True, timeout=120)
        if "figures" in only:
            test_figures(a, work)
        if "inputs" in only:
            test_inputs(a, composed)
        if "csv" in only:
            test_csv(a, work, composed)
        pages = []
        if "latency" in only:
            pages.append(latency_cli.test_latency(a, work, run, command))
        if "store" in only or "browser" in only:
            pages.append((test_store(a, work, composed), ["hop-distribution"], None, "reader_hops.png"))
        if "store" in only:
            test_since(a, work)
        if "lab" in only or "browser" in only:
            pages += test_lab(a, work)
        if "browser" in only:
            test_browser(a, work, composed, pages)
        if "paths" in only:
            test_paths(a, work)
        if "codepages" in only:
            test_code_pages(a, work)
        if "safety" in only:
            test_permissions(a, work)
            page = test_safety(a, work)
            if "browser" in only:
                test_bidi_page(page, os.path.join(a.out, "reader_hostile.png"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
