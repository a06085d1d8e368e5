#!/usr/bin/python3
"""The real program over a lab line: network-test-lab in the subscriber's namespace
of a lab instance (scripts/lab.sh run SCENARIO ... starts this with $NT_LAB_NAME,
$NT_LAB_DIR and $NT_LAB_PC set), in a real window under a private Xvfb, driven
through a whole run and a send as a subscriber would. Then the report is held
against what the scenario injected:

  - one whole run, every record group in its place;
  - the trace names the hops in path order, a silent hop as a hop without address;
    the ping series follow the address list of the extraction rule exactly;
  - a series through the lossy router loses between 1 and 45 of its 100 probes,
    one that does not pass it loses none;
  - each iperf3 run delivers its shaped rate within 15 %;
  - a server that is down leaves exactly its failure records, and the run still
    reaches the end panel; with the mail server down the send fails, the retry is
    offered, and after the server is back the retry sends;
  - the received mail carries the report byte for byte;
  - network-test-report says on the report and on the mail what a support engineer
    must hear (tests/reader/lab_verdicts.py): where the loss starts, the silent hop
    no fault, the shaped rates within 15 %, the failures of the servers that are down.
"""

import argparse
import email
import json
import email.policy
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "reader"))
import e2e_run  # noqa: E402
import lab_verdicts  # noqa: E402
import xdriver  # noqa: E402
from e2e_run import check, read, wait_for  # noqa: E402
from line_report import Run  # noqa: E402

LONG = "=" * 79
SHORT = "=" * 63
# Lost probes of 100 through one router that drops 10 % of the echo packets it forwards
# in each direction: a probe is lost with p = 1 - 0.9^2 = 0.19, so the count is
# Binomial(100, 0.19), mean 19. P(count < 1) = 7.1e-10 and P(count > 45) = 7.6e-10.
LOSS_BOUNDS = (1, 45)
RATE_TOLERANCE = 0.15
# The retry button of the e-mail panel after a failed send (window-relative, 100 %).
RETRY_BUTTON = (510, 472, 140, 28)


class Lab:
    """The instance this test runs in: its path of hops and its faults."""

    def __init__(self, source):
        self.source = source
        self.name = os.environ["NT_LAB_NAME"]
        self.dir = os.environ["NT_LAB_DIR"]
        self.pc = os.environ["NT_LAB_PC"]
        with open(os.path.join(self.dir, "hops")) as f:
            self.hops = [tuple(line.split()) for line in f if line.strip()]
        with open(os.path.join(self.dir, "faults")) as f:
            self.faults = [line.split() for line in f if line.strip()]
        self.maildir = os.path.join(self.dir, "mail")

    def fault(self, kind):
        return [f[1:] for f in self.faults if f[0] == kind]

    def down(self, service):
        return [service] in self.fault("down")

    def service(self, action, name):
        subprocess.run([os.path.join(self.source, "scripts", "lab.sh"), "-n", self.name,
                        "service", action, name], check=True)

    def messages(self):
        try:
            return sorted(f for f in os.listdir(self.maildir) if f.endswith(".eml"))
        except OSError:
            return []


# --- the report against the scenario -----------------------------------------------


def expected_kinds(lab, pings):
    kinds = ["header", "lookup_failure" if lab.down("echo") else "lookup"]
    # The lab's deployment records the wireless link; no namespace has a wireless device.
    kinds += ["command"] * 5 + ["wireless_none", "trace"] + ["ping"] * pings + ["throughput_start"]
    # The latency series: an idle one before each server's runs (the servers host
    # answers pings also with a server down), and one beside each run, which never
    # starts when its run is refused.
    for label in ("UP", "DOWN", "BB UP", "BB DOWN"):
        refused = lab.down("iperf-bb") and label.startswith("BB")
        if label in ("UP", "BB UP"):
            kinds.append("latency")
        kinds += ["throughput_failure", "latency_failure"] if refused else ["throughput", "latency"]
    # The lab's deployment writes the subscriber's summary after the total time.
    kinds += ["closing", "total", "summary"]
    if lab.down("mail"):
        kinds.append("mail_failure")
    return kinds


def check_trace(lab, run):
    silent = {f[0] for f in lab.fault("silent")}
    want = [(n + 1, None if node in silent else address)
            for n, (node, address) in enumerate(lab.hops)]
    check(run.hops() == want, "the trace names the hops in order %s" % run.hops())
    addresses = run.address_list()
    series = [address for address, _, _ in run.series()]
    check(series == addresses and addresses,
          "the ping series follow the address list exactly: %s" % addresses)
    check(all(sent == 100 for _, sent, _ in run.series()), "every series sent 100 probes")
    return addresses


def check_loss(lab, run):
    order = [node for node, _ in lab.hops]
    node_of = {address: node for node, address in lab.hops}
    lossy = lab.fault("loss")
    beyond = set()
    for node, _ in lossy:
        beyond |= set(order[order.index(node) + 1:])
    for address, sent, received in run.series():
        lost = sent - received
        node = node_of.get(address)
        if node in beyond:
            check(LOSS_BOUNDS[0] <= lost <= LOSS_BOUNDS[1],
                  "%s (%s, beyond the lossy router) lost %d of %d, within %s"
                  % (address, node, lost, sent, LOSS_BOUNDS))
        else:
            check(lost == 0, "%s (%s) lost none of %d (lost %d)" % (address, node, sent, lost))


def check_rates(lab, run):
    rates = run.rates()
    down, up = (float(v) for v in lab.fault("rate")[0])
    want = {"UP": up, "DOWN": down}
    if not lab.down("iperf-bb"):
        want.update({"BB UP": up, "BB DOWN": down})
    for label, rate in want.items():
        got = rates.get(label)
        check(got is not None and abs(got - rate) <= RATE_TOLERANCE * rate,
              "%s delivered %s Mbit/s against the shaped %g Mbit/s (15 %%)" % (label, got, rate))
    return rates


def details_name(lines, description):
    """The error-details block: its lines after "Traceback details:" name the
    description, and the block ends with an empty line."""
    return (lines[0] == "Traceback details:" and lines[-1] == "" and
            any(line.endswith(": " + description) for line in lines[1:-1]))


def check_failures(lab, cfg, run):
    if lab.down("echo"):
        lines = run.of("lookup_failure")[0]["lines"]
        prefix = "Chyba pri vykonani žiadosti o IP addressu: "
        description = lines[1][len(prefix):]
        url = cfg["NT_IP_LOOKUP_URL"]
        host = url.split("/")[2]
        check(lines[0] == LONG and lines[1].startswith(prefix) and
              description.startswith("Failed to connect to %s port 443" % host) and
              description.endswith("(CURLE_COULDNT_CONNECT)") and
              details_name(lines[2:], description),
              "the echo being down gives the lookup failure record %s" % lines)
    if lab.down("iperf-bb"):
        server = cfg["NT_IPERF_SERVER_BB"]
        for group, reverse in zip(run.of("throughput_failure"), ("", " -R")):
            label = group["label"]
            description = ("Command 'iperf3 -c %s -P5 -i1 -t15%s -V' returned non-zero exit "
                           "status 1." % (server, reverse))
            lines = group["lines"]
            check(lines[:4] == [SHORT, "Chyba pri Iperf teste %s: %s" % (label, description),
                                "Chybový výstup: iperf3: error - unable to connect to server: "
                                "Connection refused", ""] and details_name(lines[4:], description),
                  "the backbone server being down gives the %s failure record %s"
                  % (label, lines))
    if lab.down("mail"):
        lines = run.of("mail_failure")[0]["lines"]
        first = "Chyba pri odosielaní mailu: "
        description = lines[1][len(first):]
        check(lines[0] == SHORT and lines[1].startswith(first) and
              "smtps://%s:%s" % (cfg["NT_SMTP_SERVER"], cfg["NT_SMTP_PORT"]) in description and
              lines[2] == "Chybový výstup: " + description and
              details_name(lines[3:-2], description) and lines[-2:] == [SHORT, SHORT],
              "the mail server being down gives the mail failure record %s" % lines)


def check_mail(lab, cfg, data):
    names = lab.messages()
    check(len(names) == 1, "exactly one message was received (%d)" % len(names))
    if not names:
        return
    message = email.message_from_bytes(read(os.path.join(lab.maildir, names[0])),
                                       policy=email.policy.default)
    parts = [p for p in message.iter_attachments() if p.get_filename() == "TEST_OUTPUT.txt"]
    check(len(parts) == 1 and parts[0].get_payload(decode=True) == data,
          "the received mail carries the report byte for byte (%d bytes)" % len(data))


def check_reader(lab, cfg, reader, report):
    """What the report reader says on the fresh report and on the received mail."""
    expected = lab_verdicts.expected_from_lab(lab.hops, lab.faults, cfg["NT_IP_LOOKUP_URL"],
                                              cfg["NT_IPERF_SERVER_BB"], cfg["NT_SMTP_SERVER"],
                                              cfg["NT_SMTP_PORT"])
    for path in [report] + [os.path.join(lab.maildir, n) for n in lab.messages()[:1]]:
        code, runs, err = lab_verdicts.read_runs(reader, path)
        check(code == 0 and len(runs) == 1, "the reader reads one run from %s (%s)"
              % (os.path.basename(path), err.strip()[-200:]))
        lab_verdicts.check_runs(runs, expected, check, "the reader on")
    return expected


# --- the window ----------------------------------------------------------------------


def send(lab, x, program, report, shot):
    """Tick, send; with the mail server down, see the failure and the retry, bring
    the server back and retry."""
    e2e_run.tick_and_send(x, program, shot)
    if lab.down("mail"):
        failed = wait_for(lambda: "Chyba pri odosielaní mailu: ".encode() in read(report), 60)
        if not check(failed, "the send fails and appends its failure record"):
            x.screenshot(shot("no-mail-failure"))
            return False
        offered = wait_for(lambda: e2e_run.red_pixels(
            e2e_run.region(x, program, e2e_run.CLOSE_BUTTON)) > 500 and e2e_run.theme_green_pixels(
            e2e_run.region(x, program, RETRY_BUTTON)) > 500, 10)
        x.screenshot(shot("mail-failed"))
        if not check(offered, "the e-mail panel offers ZAVRIEŤ and the retry"):
            return False
        lab.service("start", "mail")
        x.click(*program.at((RETRY_BUTTON[0] + 70, RETRY_BUTTON[1] + 14)))
    if not check(wait_for(lab.messages, 60), "the report e-mail arrives"):
        x.screenshot(shot("no-mail"))
        return False
    return True


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    e2e_run.add_program_arguments(p)
    p.add_argument("--keep", help="copy the report, the received mail and what the reader "
                                  "must say of them (expected.json) into this folder")
    p.add_argument("--reader", required=True, help="network-test-report")
    args = p.parse_args()

    lab = Lab(args.source)
    scenario = os.environ.get("NT_LAB_SCENARIO", lab.name)
    names = ["NT_IP_LOOKUP_URL", "NT_IPERF_SERVER_BB", "NT_SMTP_SERVER", "NT_SMTP_PORT",
             "NT_SMTP_PASSWORD"]
    cfg = {n: e2e_run.deployment_value(args, n) for n in names}
    os.makedirs(args.screenshots, exist_ok=True)

    def shot(name):
        return os.path.join(args.screenshots, "lab-%s-%s.png" % (scenario, name))

    tmp = tempfile.mkdtemp(prefix="nt-lab-")
    work = os.path.join(lab.dir, "work")
    os.makedirs(work, exist_ok=True)
    report = os.path.join(work, "TEST_OUTPUT.txt")
    x = program = None
    try:
        x = xdriver.Xvfb()
        program = e2e_run.Program(args, x, work, os.path.join(tmp, "program.log"),
                                  launcher=["ip", "netns", "exec", lab.pc])
        print("--- %s: START, finish, send" % scenario, flush=True)
        if e2e_run.run_to_finish(args, x, program, work, shot) and \
                e2e_run.end_panel_shown(x, program, shot) and \
                send(lab, x, program, report, shot):
            e2e_run.count_down_and_close(x, program, work, shot)
    finally:
        if program:
            program.kill()
        if x:
            x.stop()

    data = read(report)
    try:
        run = Run(data)
    except Exception as e:  # a report the group reader refuses
        check(False, "the report's record groups are whole and in order: %s" % e)
        run = None
    if run:
        pings = len(run.address_list()) if run.of("trace") else 0
        check(run.run_count == 1 and run.complete and run.kinds() == expected_kinds(lab, pings),
              "one whole run with the groups %s" % run.kinds())
        check_trace(lab, run)
        check_loss(lab, run)
        rates = check_rates(lab, run)
        check_failures(lab, cfg, run)
        series = ", ".join("%s %d/%d" % s for s in run.series())
        print("measured: series (address sent/received) %s; rates Mbit/s %s"
              % (series, {k: round(v, 2) for k, v in rates.items()}), flush=True)
    e2e_run.check_report_lines(data)
    check_mail(lab, cfg, data)
    expected = check_reader(lab, cfg, args.reader, report)
    e2e_run.check_no_password(cfg, tmp, "program.log", data)

    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        shutil.copyfile(report, os.path.join(args.keep, "TEST_OUTPUT.txt"))
        for name in lab.messages()[:1]:
            shutil.copyfile(os.path.join(lab.maildir, name), os.path.join(args.keep, "mail.eml"))
        with open(os.path.join(args.keep, "expected.json"), "w") as f:
            json.dump(expected, f, indent=2)
    if e2e_run.FAILURES:
        print("lab %s: %d check(s) failed; the program's output is in %s"
              % (scenario, len(e2e_run.FAILURES), tmp))
        return 1
    shutil.rmtree(tmp, ignore_errors=True)
    print("lab %s: every check passed" % scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
