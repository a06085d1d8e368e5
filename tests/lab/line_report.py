"""What a report says about the line: the trace's hops, the address list the ping
series must follow, each series' loss, and each iperf3 run's delivered rate. Reads
the record groups with tests/e2e/report_groups.py; knows nothing of the lab."""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import report_groups  # noqa: E402

# The extraction rule: every dotted quad of the trace output, leftmost first, each
# run of digits as long as it goes, matches never overlapping.
DOTTED_QUAD = re.compile(r"[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+")
HOP = re.compile(r"^ ?(\d+) +(.*)$")
FPING_SUMMARY = re.compile(
    r"^(\S+) +: xmt/rcv/%loss = (\d+)/(\d+)/(\d+)%(?:, min/avg/max = [0-9./]+)?$")
IPERF_SUM = re.compile(
    r"^\[SUM\] +[0-9.]+-[0-9.]+ +sec +[0-9.]+ +\w?Bytes +([0-9.]+) +(\w?)bits/sec.* (sender|receiver)$")
UNIT = {"": 1e-6, "K": 1e-3, "M": 1.0, "G": 1e3}


class Run:
    """The first run of a report, split into its record groups (each a list of lines)."""

    def __init__(self, data):
        self.data = data
        parsed = report_groups.parse(data)
        self.complete = parsed["runs"][0]["complete"] if parsed["runs"] else False
        self.run_count = len(parsed["runs"])
        lines = data.decode("utf-8").split("\r\n")[:-1]
        groups = parsed["runs"][0]["groups"] if parsed["runs"] else []
        self.groups = []
        for i, g in enumerate(groups):
            end = groups[i + 1]["line"] - 1 if i + 1 < len(groups) else len(lines)
            self.groups.append(dict(g, lines=lines[g["line"] - 1:end]))

    def kinds(self):
        return [g["kind"] for g in self.groups]

    def of(self, *kinds):
        return [g for g in self.groups if g["kind"] in kinds]

    def text(self, group):
        return "\r\n".join(group["lines"]) + "\r\n"

    # --- trace ---------------------------------------------------------------------

    def trace_output(self):
        """The trace's captured output: between the "Tracert to" line and the two
        line breaks and long rule that close the record."""
        lines = self.of("trace")[0]["lines"]
        body = lines[2:-1]
        while body and body[-1] == "":
            body.pop()
        return "\n".join(body) + "\n"

    def hops(self):
        """[(hop number, address or None for a hop that never answered)], in order."""
        found = []
        for line in self.trace_output().splitlines()[1:]:
            m = HOP.match(line)
            if m:
                quads = DOTTED_QUAD.findall(m.group(2))
                found.append((int(m.group(1)), quads[0] if quads else None))
        return found

    def address_list(self):
        return DOTTED_QUAD.findall(self.trace_output())

    # --- ping series -----------------------------------------------------------------

    def series(self):
        """[(address, sent, received)] of each ping record, in report order; a failed
        series gives (None, 0, 0)."""
        out = []
        for g in self.of("ping", "ping_failure"):
            summary = [FPING_SUMMARY.match(line) for line in g["lines"]]
            summary = [m for m in summary if m]
            if g["kind"] == "ping" and len(summary) == 1:
                m = summary[0]
                out.append((m.group(1), int(m.group(2)), int(m.group(3))))
            else:
                out.append((None, 0, 0))
        return out

    # --- throughput ------------------------------------------------------------------

    def rates(self):
        """{label: delivered Mbit/s} of each successful iperf3 run: its receiver sum."""
        out = {}
        for g in self.of("throughput"):
            for line in g["lines"]:
                m = IPERF_SUM.match(line)
                if m and m.group(3) == "receiver":
                    out[g["label"]] = float(m.group(1)) * UNIT[m.group(2)]
        return out
