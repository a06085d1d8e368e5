#!/usr/bin/python3
"""Reads a report file TEST_OUTPUT.txt and names its record groups in order.

Every line must end with CR LF. The groups of a run must come in their fixed order,
each one whole: a file cut in the middle of a group, a group out of place or a
group that does not end as its layout says is an error. A run may stop after any
whole group (the window closed during the run); such a run is reported as not
complete.

Usage: report_groups.py FILE [ENCODING]   (default UTF-8; a Windows report: cp1250 and
the like)
Prints JSON: {"runs": [{"groups": [{"kind": ..., "line": N, "text": ...}, ...],
                        "complete": bool}, ...]}
or, on a fault, {"error": "...", "line": N} with exit status 1.
"""

import json
import re
import sys

LONG = "=" * 79
SHORT = "=" * 63
STAMP = r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d{6})?"
DURATION = r"(-?\d+ days?, )?\d+:\d{2}:\d{2}(\.\d{6})?"
IPERF_LABELS = ["UP", "DOWN", "BB UP", "BB DOWN"]
COMMAND_LABELS = ["IP_address", "Network_adapter", "Route", "MTU", "ERR"]
COUNTER_LABELS = ["Bytes_IN", "Bytes_OUT", "Discards_IN", "Discards_OUT", "Errors_IN",
                  "Errors_OUT"]


class Fault(Exception):
    def __init__(self, message, line):
        super().__init__(message)
        self.line = line


class Reader:
    def __init__(self, lines):
        self.lines = lines
        self.i = 0

    def at_end(self):
        return self.i >= len(self.lines)

    def peek(self, k=0):
        j = self.i + k
        return self.lines[j] if j < len(self.lines) else None

    def take(self, what):
        if self.at_end():
            raise Fault("the file ends inside a group, where %s should stand" % what, self.i + 1)
        line = self.lines[self.i]
        self.i += 1
        return line

    def expect(self, pattern, what):
        line = self.take(what)
        if not re.fullmatch(pattern, line):
            raise Fault("expected %s, found %r" % (what, line[:120]), self.i)
        return line

    def body_until_group_start(self):
        """Free text (captured output) up to the next line that opens a group."""
        start = self.i
        while not self.at_end():
            line = self.lines[self.i]
            if line in (LONG, SHORT) or line.startswith("Celkový čas trvania testu: "):
                break
            if line == "" and (self.peek(1) or "").startswith("Tracert to "):
                break
            if line == "" and self.peek(1) == "" and self.peek(2) == "" and self.peek(3) == LONG:
                break  # the next run's header
            self.i += 1
        return self.lines[start:self.i]


def details_block(r):
    r.expect(r"Traceback details:", '"Traceback details:"')
    count = 0
    while True:
        line = r.take("the error details")
        if line == "":
            break
        count += 1
    if count == 0:
        raise Fault("the error details are empty", r.i)


def text_then_details(r, what):
    """Lines of a failure text (standard error may span lines) up to the details."""
    while r.peek() is not None and r.peek() != "Traceback details:":
        r.i += 1
    if r.at_end():
        raise Fault("the file ends inside %s" % what, r.i + 1)
    details_block(r)


def output_record(r, what):
    body = r.body_until_group_start()
    # Captured output ends with its own line break, and the record adds one more.
    if not body or body[-1] != "":
        raise Fault("%s does not end with an empty line" % what, r.i)


def run_header(r):
    for _ in range(3):
        r.expect("", "an empty line of the run header")
    r.expect(re.escape(LONG), "the long rule")
    r.expect(r"ID: .*", '"ID: "')
    r.expect(r"Email: .*; Meno a priezvisko: .*; Číslo: .*", "the Email line")
    r.expect("", "an empty line")
    r.expect(re.escape(LONG), "the long rule")
    r.expect(r"Začiatok testu: " + STAMP, "the start line")
    r.expect("", "an empty line")
    r.expect(re.escape(LONG), "the long rule")
    return "header", ""


def lookup(r):
    r.expect(re.escape(LONG), "the long rule of the lookup group")
    second = r.take("the lookup text")
    if second == "IP address:":
        first = r.expect(r"\{.*", "the rendering")
        line = first
        while not line.endswith("}"):
            line = r.take("the rendering")
        return "lookup", ""
    if second.startswith("Chyba pri vykonani žiadosti o IP addressu: "):
        details_block(r)
        return "lookup_failure", ""
    raise Fault("unknown lookup group line %r" % second, r.i)


def command(r, index):
    r.expect(re.escape(SHORT), "the short rule of command %d" % (index + 1))
    label = COMMAND_LABELS[index]
    if (r.peek() or "").startswith("Chyba pri spúšťaní powershellu " + label + ": "):
        r.i += 1
        details_block(r)
        return "command_failure", label
    output_record(r, "command record %d" % (index + 1))
    return "command", label


WIRELESS = "Bezdrôtové pripojenie:"
WIRELESS_NONE = "Bezdrôtové rozhranie nebolo nájdené"
WIRELESS_FAILURE = "Chyba pri zisťovaní bezdrôtového pripojenia: "


def at_wireless(r):
    """The wireless link's group (deployments with NT_WIRELESS) stands next."""
    second = r.peek(1) or ""
    return r.peek() == SHORT and (second == WIRELESS or second.startswith(WIRELESS_FAILURE))


def wireless(r):
    """Its heading, then the no-interface line or each command's line and output; or
    its failure."""
    r.expect(re.escape(SHORT), "the short rule of the wireless link")
    line = r.take("the wireless link")
    if line.startswith(WIRELESS_FAILURE):
        r.expect(r"Chybový výstup: .*", '"Chybový výstup: "')
        r.i -= 1
        text_then_details(r, "the wireless link's failure record")
        return "wireless_failure", ""
    if r.peek() == WIRELESS_NONE:
        r.i += 1
        return "wireless_none", ""
    # The parts, each a command line and ":" over its output, read as one body.
    if not (r.peek() or "").endswith(":"):
        raise Fault("expected a command line and \":\" in the wireless link's record, found %r"
                    % (r.peek() or "")[:120], r.i + 1)
    output_record(r, "the wireless link's record")
    return "wireless", ""


def trace(r):
    if r.peek() == "":
        r.take("")
        r.expect(r"Tracert to .*:", '"Tracert to"')
        while r.peek() is not None and r.peek() != LONG:
            r.i += 1
        if r.i < 2 or r.lines[r.i - 1] != "" or r.lines[r.i - 2] != "":
            raise Fault("the trace output is not followed by two line breaks", r.i + 1)
        r.expect(re.escape(LONG), "the long rule that closes the trace record")
        return "trace", ""
    r.expect(re.escape(SHORT), "the short rule of the trace failure")
    r.expect(r"Error during tracert to .*", '"Error during tracert to"')
    r.i -= 1
    text_then_details(r, "the trace failure record")
    return "trace_failure", ""


def ping_or_start(r):
    """After the trace: ping groups until the throughput start record."""
    r.expect(re.escape(SHORT), "a short rule")
    line = r.peek() or ""
    if re.fullmatch(STAMP, line):
        r.i += 1
        return "throughput_start", ""
    if line.startswith("Chyba pri spúšťaní Fping: "):
        r.i += 1
        details_block(r)
        return "ping_failure", ""
    output_record(r, "a ping record")
    return "ping", ""


def throughput(r, label):
    r.expect(re.escape(SHORT), "the short rule of iperf3 run " + label)
    line = r.take("the iperf3 run " + label)
    if line == "Úspešne vykonaný test: Iperfu " + label:
        r.expect("", "an empty line")
        output_record(r, "the throughput record " + label)
        return "throughput", label
    if line.startswith("Chyba pri Iperf teste " + label + ": "):
        r.expect(r"Chybový výstup: .*", '"Chybový výstup: "')
        r.i -= 1
        text_then_details(r, "the throughput failure record " + label)
        return "throughput_failure", label
    raise Fault("expected the record of iperf3 run %s, found %r" % (label, line[:120]), r.i)


LATENCY_HEADING = re.compile(r"Odozva (bez zaťaženia|pri zaťažení Iperfu (UP|DOWN|BB UP|BB DOWN)) na \S+")


def at_latency(r):
    """A latency series' group stands next: a short rule, then its heading or failure."""
    second = r.peek(1) or ""
    return r.peek() == SHORT and (second.startswith("Odozva ") or
                                  second.startswith("Chyba pri meraní: "))


def latency(r):
    """A ping series beside the throughput runs: its heading, an empty line and the
    output, or its failure with what it printed; the label is the run's ("" when idle)."""
    r.expect(re.escape(SHORT), "the short rule of a latency series")
    line = r.take("the latency series")
    failed = line.startswith("Chyba pri meraní: ")
    heading = line[len("Chyba pri meraní: "):].split(": ")[0] if failed else line
    m = LATENCY_HEADING.fullmatch(heading)
    if not m:
        raise Fault("unknown latency series %r" % line[:120], r.i)
    label = m.group(2) or ""
    if failed:
        r.expect(r"Výstup: .*", '"Výstup: "')
        r.i -= 1
        text_then_details(r, "the latency failure record")
        return "latency_failure", label
    r.expect("", "an empty line")
    output_record(r, "the latency record")
    return "latency", label


def closing(r):
    r.expect(re.escape(SHORT), "the short rule of the closing counters")
    if (r.peek() or "").startswith("Chyba pri spúšťaní powershellu: "):
        r.i += 1
        details_block(r)
        return "closing_failure", ""
    body = r.body_until_group_start()
    if not body or body[-1] != "":
        raise Fault("the closing netstat output does not end with an empty line", r.i)
    r.expect(re.escape(SHORT), "the short rule before the differences")
    for name in COUNTER_LABELS:
        r.expect(name + r" rozdiel: (-?\d+|nedostupné)", name + " difference")
    r.expect(re.escape(SHORT), "the short rule after the differences")
    return "closing", ""


def total(r):
    r.expect(r"Celkový čas trvania testu: " + DURATION, "the total time line")
    r.expect(re.escape(SHORT), "a short rule")
    r.expect(re.escape(SHORT), "a short rule")
    return "total", ""


def summary(r):
    """The subscriber's summary after the total time: its heading and one to four lines."""
    r.expect(re.escape("Zhrnutie testu:"), '"Zhrnutie testu:"')
    lines = []
    while not r.at_end() and r.peek() not in (SHORT, LONG, ""):
        lines.append(r.take("a line of the summary"))
    if not 1 <= len(lines) <= 4:
        raise Fault("the summary holds %d lines, not 1 to 4" % len(lines), r.i)
    return "summary", ""


def mail_failure(r):
    r.expect(re.escape(SHORT), "the short rule of a mail failure")
    first = r.expect(r"Chyba pri odosielaní mailu: .*", '"Chyba pri odosielaní mailu: "')
    description = first[len("Chyba pri odosielaní mailu: "):]
    r.expect(re.escape("Chybový výstup: " + description), "the same description once more")
    details_block(r)
    r.expect(re.escape(SHORT), "a short rule")
    r.expect(re.escape(SHORT), "a short rule")
    return "mail_failure", ""


def parse_run(r):
    groups = []

    def add(step):
        start = r.i
        kind, label = step()
        groups.append({"kind": kind, "label": label, "line": start + 1})
        return kind

    def done():
        return r.at_end() or r.lines[r.i:r.i + 4] == ["", "", "", LONG]

    add(lambda: run_header(r))
    steps = [lambda: lookup(r)] + [lambda k=k: command(r, k) for k in range(5)]
    for step in steps:
        if done():
            return groups, False
        add(step)
    if not done() and at_wireless(r):
        add(lambda: wireless(r))
    if done():
        return groups, False
    traced = add(lambda: trace(r)) == "trace"
    while True:
        if done():
            return groups, False
        kind = add(lambda: ping_or_start(r))
        if kind == "throughput_start":
            break
        if not traced:
            raise Fault("a ping group after a failed trace", groups[-1]["line"])
    for label in IPERF_LABELS:
        while not done() and at_latency(r):
            add(lambda: latency(r))
        if done():
            return groups, False
        add(lambda label=label: throughput(r, label))
    while not done() and at_latency(r):
        add(lambda: latency(r))
    for step in (lambda: closing(r), lambda: total(r)):
        if done():
            return groups, False
        add(step)
    if not done() and r.peek() == "Zhrnutie testu:":
        add(lambda: summary(r))
    while not done():
        add(lambda: mail_failure(r))
    return groups, True


def parse(data, encoding="utf-8"):
    if not data.endswith(b"\r\n"):
        raise Fault("the file does not end with CR LF", 0)
    text = data.decode(encoding)
    lines = text.split("\r\n")[:-1]
    for n, line in enumerate(lines):
        if "\n" in line or "\r" in line:
            raise Fault("a line break that is not CR LF", n + 1)
    r = Reader(lines)
    runs = []
    while not r.at_end():
        groups, complete = parse_run(r)
        runs.append({"groups": groups, "complete": complete})
    return {"runs": runs}


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    encoding = sys.argv[2] if len(sys.argv) > 2 else "utf-8"
    try:
        result = parse(data, encoding)
    except Fault as e:
        print(json.dumps({"error": str(e), "line": e.line}, ensure_ascii=False))
        return 1
    except UnicodeDecodeError as e:
        print(json.dumps({"error": "not %s: %s" % (encoding, e), "line": 0}))
        return 1
    print(json.dumps(result, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
