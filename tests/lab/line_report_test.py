#!/usr/bin/python3
"""The lab's report reader: the hops, the address list, the series and the rates
it reads are the ones the report holds. A real report of the bad line (a silent
hop, 10 % loss beyond a provider router, 20/5 Mbit/s) and small made-up ones. And
what network-test-report must say of the lab reports kept for its tests is what the
lab's own scenarios inject."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "reader"))
import lab_verdicts  # noqa: E402
import report_groups_test as made  # noqa: E402
from line_report import DOTTED_QUAD, Run  # noqa: E402

SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
KEPT = os.path.join(SOURCE, "tests", "reader", "fixtures", "lab")
BAD_LINE = os.path.join(KEPT, "bad-line", "TEST_OUTPUT.txt")


def report(trace_output, pings, iperf):
    trace = ["", "Tracert to 198.18.4.10:"] + trace_output + ["", "", made.L]
    return made.crlf(made.HEADER + made.LOOKUP + made.COMMANDS + trace + pings + made.START +
                     iperf + made.IPERF_BB_FAILED + made.CLOSING + made.TOTAL)


def ping(address, sent, received):
    return [made.S, "%s : [0], 1028 bytes, 0.10 ms (0.10 avg, 0%% loss)" % address, "",
            "%s : xmt/rcv/%%loss = %d/%d/%d%%, min/avg/max = 0.1/0.1/0.1"
            % (address, sent, received, 100 * (sent - received) // sent), ""]


PING_FAILED = [made.S, "Chyba pri spúšťaní Fping: Command 'fping' returned non-zero exit status 2.",
               "Traceback details:", "CalledProcessError: x", ""]


def iperf(label, sender, receiver):
    return [made.S, "Úspešne vykonaný test: Iperfu " + label, "", "iperf 3.12",
            "[SUM]   0.00-1.00   sec   600 KBytes  4.92 Mbits/sec  10",
            "[SUM]   0.00-15.00  sec  9.00 MBytes  %s  1234             sender" % sender,
            "[SUM]   0.00-15.05  sec  8.80 MBytes  %s                  receiver" % receiver,
            "", "iperf Done.", ""]


class LineReport(unittest.TestCase):
    def test_the_bad_line_report(self):
        with open(BAD_LINE, "rb") as f:
            run = Run(f.read())
        self.assertTrue(run.complete)
        self.assertEqual(run.hops(), [(1, "198.18.1.1"), (2, None), (3, "198.18.3.2"),
                                      (4, "198.18.4.10")])
        self.assertEqual(run.address_list(), ["198.18.4.10", "198.18.4.10", "198.18.1.1",
                                              "198.18.3.2", "198.18.4.10"])
        self.assertEqual(run.series(), [("198.18.4.10", 100, 84), ("198.18.4.10", 100, 82),
                                        ("198.18.1.1", 100, 100), ("198.18.3.2", 100, 100),
                                        ("198.18.4.10", 100, 80)])
        self.assertEqual(run.rates(), {"UP": 4.75, "DOWN": 19.1, "BB UP": 4.77,
                                       "BB DOWN": 19.1})

    def test_the_extraction_rule(self):
        cases = {
            "1.2.3.4.5": ["1.2.3.4"],
            "1.2.3.4.5.6.7.8": ["1.2.3.4", "5.6.7.8"],
            "1.2.3.45.6.7.8": ["1.2.3.45"],
            "300.1.1.1 010.0.0.1": ["300.1.1.1", "010.0.0.1"],
            "host1.2.3.4.example (10.0.0.1)": ["1.2.3.4", "10.0.0.1"],
            " 2  * * *": [],
        }
        for text, want in cases.items():
            self.assertEqual(DOTTED_QUAD.findall(text), want, text)

    def test_hops_series_and_rates_of_a_made_report(self):
        trace = ["traceroute to 198.18.4.10 (198.18.4.10), 30 hops max, 60 byte packets",
                 " 1  198.18.1.1  0.1 ms  0.1 ms  0.1 ms",
                 " 2  * * *",
                 " 3  198.18.4.10  0.1 ms *  0.1 ms"]
        data = report(trace, ping("198.18.4.10", 100, 81) + PING_FAILED +
                      ping("198.18.1.1", 100, 100) + ping("198.18.4.10", 100, 100),
                      iperf("UP", "5.50 Mbits/sec", "950 Kbits/sec") +
                      iperf("DOWN", "1.10 Gbits/sec", "1.05 Gbits/sec"))
        run = Run(data)
        self.assertTrue(run.complete)
        self.assertEqual(run.hops(), [(1, "198.18.1.1"), (2, None), (3, "198.18.4.10")])
        self.assertEqual(run.address_list(), ["198.18.4.10", "198.18.4.10", "198.18.1.1",
                                              "198.18.4.10"])
        self.assertEqual(run.series(), [("198.18.4.10", 100, 81), (None, 0, 0),
                                        ("198.18.1.1", 100, 100), ("198.18.4.10", 100, 100)])
        rates = run.rates()
        self.assertEqual(sorted(rates), ["DOWN", "UP"])
        self.assertAlmostEqual(rates["UP"], 0.95)
        self.assertAlmostEqual(rates["DOWN"], 1050.0)



def lab_shell(command):
    """Output of a command with the lab's topology and scenarios sourced, as lab.sh has them."""
    script = '. "$1/lab/topology.sh"; . "$1/lab/scenarios.sh"; ' + command
    return subprocess.run(["bash", "-c", script, "bash", SOURCE], capture_output=True, text=True,
                          check=True).stdout


def lab_deployment(name):
    with tempfile.TemporaryDirectory() as build:
        out = subprocess.run(["cmake", "-DFILE=" + os.path.join(SOURCE, "deploy", "lab.cmake"),
                              "-DNAME=" + name, "-P",
                              os.path.join(SOURCE, "scripts", "deployment_value.cmake")],
                             capture_output=True, text=True, check=True, cwd=build)
    return (out.stdout + out.stderr).strip()


class KeptLabReports(unittest.TestCase):
    def test_their_expectations_are_what_the_scenarios_inject(self):
        servers = [lab_deployment(n) for n in ("NT_IP_LOOKUP_URL", "NT_IPERF_SERVER_BB",
                                               "NT_SMTP_SERVER", "NT_SMTP_PORT")]
        hops = [tuple(line.split()) for line in
                lab_shell("lab_hops " + lab_deployment("NT_DESTINATION_IP")).splitlines()]
        scenarios = sorted(os.listdir(KEPT))
        self.assertIn("bad-line", scenarios)
        for scenario in (s for s in scenarios if os.path.isdir(os.path.join(KEPT, s))):
            faults = [line.split() for line in lab_shell("lab_faults " + scenario).splitlines()]
            made_here = lab_verdicts.expected_from_lab(hops, faults, *servers)
            with open(os.path.join(KEPT, scenario, "expected.json")) as f:
                kept = json.load(f)
            keys = ("shaping_mbps", "verdicts", "queue_ms", "where_it_breaks")
            self.assertEqual([kept.get(k) for k in keys], [made_here.get(k) for k in keys], scenario)


if __name__ == "__main__":
    unittest.main()
