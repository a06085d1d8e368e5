#!/usr/bin/python3
"""The report group checker itself: it must accept whole runs and name every fault
that the end-to-end tests rely on it to find."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_groups  # noqa: E402

FIXTURE = os.path.join(os.environ.get("NT_TEST_SOURCE_DIR", os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..")),
    "tests", "run", "report", "fixtures", "all_failed_run.txt")

L = "=" * 79
S = "=" * 63


def crlf(lines):
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


HEADER = ["", "", "", L, "ID: 1", "Email: a@b.sk; Meno a priezvisko: ; Číslo: ", "", L,
          "Začiatok testu: 2026-01-02 03:04:05.123456", "", L]
LOOKUP = [L, "IP address:", "{'ip': '127.0.0.1'", " 'loc': '48.1", "17.1'}"]
COMMANDS = sum(([S, "out %d" % k, "", ""] for k in range(5)), [])
TRACE = ["", "Tracert to 127.0.0.1:", "traceroute to 127.0.0.1", " 1  127.0.0.1", "", "", L]
PING = [S, "127.0.0.1 : [0], 64 bytes", "", "127.0.0.1 : xmt/rcv/%loss = 3/3/0%", ""]
START = [S, "2026-01-02 03:04:06"]
IPERF = sum(([S, "Úspešne vykonaný test: Iperfu " + k, "", "[SUM] 1 Gbits/sec", ""]
             for k in ["UP", "DOWN"]), [])
IPERF_BB_FAILED = sum(([S, "Chyba pri Iperf teste %s: Command 'iperf3' returned 1" % k,
                        "Chybový výstup: iperf3: error - refused", "",
                        "Traceback details:", "CalledProcessError: x", ""]
                       for k in ["BB UP", "BB DOWN"]), [])
CLOSING = [S, "Interface Statistics", "", "Bytes 1 2", "", S] + \
    ["%s rozdiel: %d" % (n, i) for i, n in enumerate(report_groups.COUNTER_LABELS)] + [S]
TOTAL = ["Celkový čas trvania testu: 0:02:10.500000", S, S]
MAIL = [S, "Chyba pri odosielaní mailu: Login denied", "Chybový výstup: Login denied",
        "Traceback details:", "SmtpError: Login denied", "", S, S]
SUMMARY = ["Zhrnutie testu:", "Nenašli sme žiadny problém.",
           "Rýchlosť: sťahovanie 62,1 Mbit/s, odosielanie 62,1 Mbit/s."]

IDLE = [S, "Odozva bez zaťaženia na 127.0.0.1", "", "127.0.0.1 : [0], 1008 bytes, 0.1 ms", ""]
LOADED = [S, "Odozva pri zaťažení Iperfu UP na 127.0.0.1", "", "127.0.0.1 : [0], 1008 bytes", ""]
LOADED_FAILED = [S, "Chyba pri meraní: Odozva pri zaťažení Iperfu DOWN na 127.0.0.1: Command "
                 "'fping' was not started", "Výstup: ", "Traceback details:", "NotStarted: x", ""]

WHOLE = HEADER + LOOKUP + COMMANDS + TRACE + PING + PING + START + IPERF + IPERF_BB_FAILED + \
    CLOSING + TOTAL


def kinds(result):
    return [g["kind"] for r in result["runs"] for g in r["groups"]]


class ReportGroups(unittest.TestCase):
    def test_the_failed_run_fixture_is_one_whole_run(self):
        with open(FIXTURE, "rb") as f:
            result = report_groups.parse(f.read())
        self.assertEqual(len(result["runs"]), 1)
        self.assertTrue(result["runs"][0]["complete"])
        self.assertEqual(kinds(result)[-2:], ["closing_failure", "total"])

    def test_a_whole_run_with_mail_failures_and_a_second_run(self):
        result = report_groups.parse(crlf(WHOLE + MAIL + MAIL + WHOLE))
        self.assertEqual([r["complete"] for r in result["runs"]], [True, True])
        self.assertEqual(kinds(result)[:8], ["header", "lookup"] + ["command"] * 5 + ["trace"])
        run1 = [g["kind"] for g in result["runs"][0]["groups"]]
        self.assertEqual(run1[8:], ["ping", "ping", "throughput_start", "throughput",
                                    "throughput", "throughput_failure", "throughput_failure",
                                    "closing", "total", "mail_failure", "mail_failure"])

    def test_the_summary_after_the_total_time(self):
        result = report_groups.parse(crlf(WHOLE + SUMMARY + MAIL + WHOLE + SUMMARY))
        self.assertEqual([r["complete"] for r in result["runs"]], [True, True])
        run1 = [g["kind"] for g in result["runs"][0]["groups"]]
        self.assertEqual(run1[-4:], ["closing", "total", "summary", "mail_failure"])
        self.assertEqual([g["kind"] for g in result["runs"][1]["groups"]][-2:],
                         ["total", "summary"])
        for bad in (SUMMARY[:1], SUMMARY + ["a", "b", "c"], SUMMARY + [S]):
            with self.subTest(len(bad)):
                with self.assertRaises(report_groups.Fault):
                    report_groups.parse(crlf(WHOLE + bad))

    def test_latency_series_around_the_runs(self):
        iperf_up, iperf_down = IPERF[:5], IPERF[5:]
        run = HEADER + LOOKUP + COMMANDS + TRACE + PING + START + IDLE + iperf_up + LOADED + \
            iperf_down + LOADED_FAILED + IPERF_BB_FAILED + CLOSING + TOTAL
        result = report_groups.parse(crlf(run))
        groups = result["runs"][0]["groups"]
        self.assertTrue(result["runs"][0]["complete"])
        self.assertEqual([(g["kind"], g["label"]) for g in groups[10:16]],
                         [("latency", ""), ("throughput", "UP"), ("latency", "UP"),
                          ("throughput", "DOWN"), ("latency_failure", "DOWN"),
                          ("throughput_failure", "BB UP")])
        with self.assertRaises(report_groups.Fault):
            report_groups.parse(crlf(run).replace("Iperfu UP na".encode(), "Iperfu XX na".encode()))

    def test_the_wireless_link_after_the_commands(self):
        shown = [S, "Bezdrôtové pripojenie:", "iw dev:", "phy#0", "\tInterface wlan0", "",
                 "iw dev wlan0 link:", "Not connected.", "", ""]
        none = [S, "Bezdrôtové pripojenie:", "Bezdrôtové rozhranie nebolo nájdené"]
        failed = [S, "Chyba pri zisťovaní bezdrôtového pripojenia: Command 'iw dev' returned "
                  "non-zero exit status 1.", "Chybový výstup: ",
                  "Výstup: The Wireless AutoConfig Service (wlansvc) is not running.", "",
                  "Traceback details:", "  Where: wireless link",
                  "CalledProcessError: x", ""]
        for group, kind in [(shown, "wireless"), (none, "wireless_none"),
                            (failed, "wireless_failure")]:
            with self.subTest(kind):
                result = report_groups.parse(crlf(HEADER + LOOKUP + COMMANDS + group + TRACE +
                                                  WHOLE[len(HEADER + LOOKUP + COMMANDS + TRACE):]))
                self.assertTrue(result["runs"][0]["complete"])
                self.assertEqual(kinds(result)[6:9], ["command", kind, "trace"])
        with self.assertRaises(report_groups.Fault):
            report_groups.parse(crlf(HEADER + LOOKUP + COMMANDS + shown[:3] + ["cut"]))

    def test_a_run_cut_after_a_whole_group_is_not_complete(self):
        for end in [len(HEADER), len(HEADER + LOOKUP + COMMANDS + TRACE + PING)]:
            result = report_groups.parse(crlf(WHOLE[:end]))
            self.assertFalse(result["runs"][0]["complete"], end)

    def test_faults(self):
        cases = {
            "cut inside the run header": crlf(HEADER[:6]),
            "cut inside the trace": crlf(HEADER + LOOKUP + COMMANDS + TRACE[:4]),
            "cut inside the closing counters": crlf(WHOLE[:-5]),
            "cut inside a mail failure": crlf(WHOLE + MAIL[:5]),
            "cut inside a ping record": crlf(HEADER + LOOKUP + COMMANDS + TRACE + PING[:2]),
            "no CR LF at the end": crlf(WHOLE)[:-2],
            "a bare line feed": crlf(WHOLE).replace(b"out 3\r\n", b"out 3\n"),
            "iperf runs out of order": crlf(WHOLE).replace("Iperfu UP".encode(),
                                                           "Iperfu DOWN".encode(), 1),
            "a ping after a failed trace": crlf(
                HEADER + LOOKUP + COMMANDS +
                [S, "Error during tracert to 127.0.0.1: boom", "Traceback details:", "E: x", ""]
                + PING + START),
            "a total time line without its rules": crlf(WHOLE[:-1]),
        }
        for name, data in cases.items():
            with self.subTest(name):
                with self.assertRaises(report_groups.Fault):
                    report_groups.parse(data)


if __name__ == "__main__":
    unittest.main()
