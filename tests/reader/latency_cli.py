"""Latency under load through the command line: a report with the series around its
runs (reader_compose --latency) in text, JSON, CSV and on the page, and the program's
own report without them, read as before (no latency member, row or section)."""

import csv
import io
import json
import os
import subprocess

from checklist import check

# reader_compose --latency: idle medians 11 ms; loaded 311, 14 and 259.5 ms (the 90th
# percentile three times that); BB DOWN's loaded series failed.
FIGURES = [("UP", 11, 311, 933, 300, "D"), ("DOWN", 11, 14, 42, 3, "A+"),
           ("BB UP", 11, 259.5, 778.5, 248.5, "D"), ("BB DOWN", 11, None, None, None, None)]
FAILED = "the series under load failed: Command 'fping' was not started: 'iperf3' had ended %1 <b>"


def test_latency(a, work, run, command):
    """Returns the page for the browser: (page, chart kinds, first fault, PNG name)."""
    folder = os.path.join(work, "latency")
    subprocess.run(command(a, a.compose, "--latency", folder), check=True, timeout=120)
    report = os.path.join(folder, "bufferbloat", "TEST_OUTPUT.txt")

    code, out, _ = run(a, a.tool, report)
    check(code == 0 and "    UP       11 / 311 / 933, +300 (D) FAULT, loss 0%\n" in out and
          "    DOWN     11 / 14 / 42, +3 (A+), loss 0%\n" in out and
          "    BB DOWN  not measured: " + FAILED + "<U+202E> before its start.\n" in out,
          "text: each direction's figures, grade and fault; the failed one with its reason as it stands")
    check("  FAULT the line's queue adds 300 ms while it is loaded upwards: calls and games will suffer "
          "when someone uploads\n" in out and
          "  info  the line's queue adds 3 ms while it is loaded downwards (DOWN): grade A+" in out,
          "text: the latency verdicts")

    code, out, _ = run(a, a.tool, "--json", report)
    r = json.loads(out) if code == 0 else {}
    got = [(x["label"], x["idle_median_ms"], x["loaded_median_ms"], x["loaded_p90_ms"], x["added_ms"],
            x["grade"]) for x in r.get("latency_under_load", [])]
    check(got == FIGURES and list(r)[-2:] == ["latency_under_load", "diagnosis"],
          "JSON: latency_under_load at the end, before the diagnosis %s" % got)
    check(r["latency_under_load"][3]["not_measured"] == FAILED + "\u202e before its start.",
          "JSON: why BB DOWN has no figure, as written")
    check([(v["severity"], v["text"][:40]) for v in r["verdicts"] if v["code"] == "latency_under_load"] ==
          [("fault", "the line's queue adds 300 ms while it is"), ("info", "the line's queue adds 3 ms while it is l"),
           ("fault", "the line's queue adds 248.5 ms while it "), ("info", "latency under load downwards (BB DOWN) n")],
          "JSON: one latency verdict per direction")

    code, out, _ = run(a, a.tool, "--csv", report)
    rows = list(csv.DictReader(io.StringIO(out)))
    row = rows[0] if rows else {}
    want = {"up_idle_median_ms": "11", "up_loaded_median_ms": "311", "up_loaded_p90_ms": "933",
            "up_added_ms": "300", "up_latency_grade": "D", "up_loaded_loss_percent": "0",
            "bb_up_added_ms": "248.5", "bb_down_idle_median_ms": "11", "bb_down_added_ms": "",
            "bb_down_latency_grade": ""}
    check(code == 0 and {k: row.get(k) for k in want} == want, "CSV: the latency columns of the run row")

    # The program's own report has no series: nothing of this in any form, and its CSV
    # rows end where they did.
    fixture = os.path.join(a.source, "tests/reader/fixtures/sandbox/TEST_OUTPUT.txt")
    code, out, _ = run(a, a.tool, fixture)
    check(code == 0 and "atency under load" not in out and "latency_under_load" not in out,
          "without the series: no latency in the text")
    code, out, _ = run(a, a.tool, "--json", fixture)
    check(code == 0 and "latency_under_load" not in out, "without the series: no latency in the JSON")
    code, out, _ = run(a, a.tool, "--csv", fixture)
    lines = list(csv.reader(io.StringIO(out)))
    first = lines[0].index("up_idle_median_ms") if lines else 0
    check(code == 0 and lines[0][-1] == "bb_down_loaded_loss_percent" and
          all(len(x) == len(lines[0]) and not any(x[first:]) for x in lines[1:]),
          "without the series: the CSV's latency cells are empty, every row as long as the header")
    page = os.path.join(work, "sandbox-no-latency.html")
    code, _, _ = run(a, a.tool, "--html", page, fixture)
    html = open(page, encoding="utf-8").read() if code == 0 else "atency under load"
    check("atency under load" not in html and 'data-chart="latency"' not in html,
          "without the series: no latency on the page")

    page = os.path.join(work, "latency.html")
    code, _, _ = run(a, a.tool, "--html", page, report)
    html = open(page, encoding="utf-8").read() if code == 0 else ""
    check("<h3>Latency under load</h3>" in html and "%1 &lt;b&gt;&lt;U+202E&gt; before" in html and "\u202e" not in html and "<b>" not in html.split("<h3>Latency")[1],
          "page: the latency section, the failure text escaped")
    return (page, ["hops", "throughput", "latency", "counters"],
            "the line's queue adds 300 ms while it is loaded upwards", "reader_latency.png")
