#!/usr/bin/python3
"""The real program in a real window, driven like a subscriber would drive it.

Starts a private X server (Xvfb) and private loopback stand-ins on the sandbox
deployment's ports (the deployment is fixed at build time), then:

  full run   types the details, presses START, waits for the finish, ticks
             "odoslat vysledok TESTU", presses "odoslat a ukoncit" and waits for
             the countdown to close the program; checks the exit status, the
             report's record groups, the received mail's attachment and the
             working folder;
  close      presses START, asks the window to close (WM_DELETE_WINDOW, as a
             window manager does) while a ping series runs, and checks that the
             program ends at once, leaves no program running and no half group.

Screenshots go to --screenshots. Nothing is contacted beyond loopback.
"""

import argparse
import email
import email.policy
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import xdriver
# The lab and Wine tests read e2e_run.FAILURES and call e2e_run.check.
from checklist import FAILURES, check  # noqa: F401

HERE = os.path.dirname(os.path.abspath(__file__))
PY = "/usr/bin/python3"
TITLE = "Network TEST"

DETAILS = {"ID": "123456", "email": "jana.novakova@example.sk", "meno": "Jana Novakova",
           "cislo": "0901234567"}

# Window-relative places at 100% scaling, from the window's fixed layout.
ID_ENTRY = (90, 141)       # the second entry of the sidebar; Email stands above it

def wait_for(condition, timeout, step=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


# --- deployment and stand-ins -------------------------------------------------------


def deployment_value(args, name):
    out = subprocess.run(
        ["cmake", "-DFILE=" + args.deployment, "-DNAME=" + name,
         "-DCMAKE_SOURCE_DIR=" + args.source, "-DCMAKE_BINARY_DIR=" + args.build,
         "-P", os.path.join(args.source, "scripts", "deployment_value.cmake")],
        capture_output=True, text=True, check=True, cwd=args.build)
    # Script mode sets CMAKE_BINARY_DIR to the current folder, whatever -D says.
    return (out.stdout + out.stderr).strip()


def port_free(host, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind((host, port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def listening(host, port):
    """Whether a socket listens on host:port; read from /proc so that no stand-in
    sees a stray connection."""
    want = "%s:%04X" % ("".join("%02X" % int(b) for b in reversed(host.split("."))), port)
    try:
        with open("/proc/net/tcp") as f:
            return any(line.split()[1] == want and line.split()[3] == "0A"
                       for line in f.readlines()[1:])
    except OSError:
        return False


class StandIns:
    def __init__(self, args, cfg, tmp):
        self.procs = []
        certs = os.path.dirname(cfg["NT_CA_BUNDLE"])
        subprocess.run(["bash", os.path.join(args.source, "scripts/standins/make_certs.sh"), certs],
                       check=True, stdout=subprocess.DEVNULL)
        self.maildir = os.path.join(tmp, "mail")
        os.makedirs(self.maildir)
        standins = os.path.join(args.source, "scripts", "standins")
        log = open(os.path.join(tmp, "standins.log"), "wb")
        self.start([PY, os.path.join(standins, "https_echo.py"), "--port", cfg["NT_SANDBOX_HTTPS_PORT"],
                    "--cert", os.path.join(certs, "server.pem"),
                    "--key", os.path.join(certs, "server.key"),
                    "--mode", "ok", "--lifetime", "1200"], log)
        self.start([PY, os.path.join(standins, "smtp_server.py"), "--port", cfg["NT_SANDBOX_SMTP_PORT"],
                    "--cert", os.path.join(certs, "server.pem"),
                    "--key", os.path.join(certs, "server.key"),
                    "--user", cfg["NT_SMTP_USER"], "--password", cfg["NT_SMTP_PASSWORD"],
                    "--maildir", self.maildir, "--mode", "ok", "--lifetime", "1200",
                    "--exit-with-parent"], log)
        for host in (cfg["NT_IPERF_SERVER"], cfg["NT_IPERF_SERVER_BB"]):
            self.start(["iperf3", "-s", "-B", host, "-p", "5201"], log)
        wanted = [("127.0.0.1", int(cfg["NT_SANDBOX_HTTPS_PORT"])),
                  ("127.0.0.1", int(cfg["NT_SANDBOX_SMTP_PORT"])),
                  (cfg["NT_IPERF_SERVER"], 5201), (cfg["NT_IPERF_SERVER_BB"], 5201)]
        if not wait_for(lambda: all(listening(h, p) for h, p in wanted), 30):
            raise RuntimeError("the stand-ins did not start (see %s)" % log.name)

    def start(self, argv, log):
        self.procs.append(subprocess.Popen(argv, stdout=log, stderr=log, start_new_session=True,
                                           preexec_fn=xdriver.die_with_parent))

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()

    def messages(self):
        return sorted(f for f in os.listdir(self.maildir) if f.endswith(".eml"))


# --- the program --------------------------------------------------------------------


def session_members(sid):
    """Processes of the program's session (its children keep the session)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            fields = stat[stat.rindex(")") + 2:].split()
            if int(fields[3]) == sid and fields[0] != "Z":
                with open("/proc/%s/comm" % entry) as f:
                    found.append((int(entry), f.read().strip()))
        except (OSError, ValueError):
            continue
    return found


class Program:
    """The program in its working folder; launcher, when given, is put before it (the
    line lab starts it in the subscriber's network namespace)."""

    def __init__(self, args, x, work, log_path, launcher=()):
        env = x.env()
        env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="xdg-", dir=os.path.dirname(log_path))
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(list(launcher) + [args.program], cwd=work, env=env,
                                     stdout=self.log, stderr=self.log, start_new_session=True,
                                     preexec_fn=xdriver.die_with_parent)
        self.window = x.find_window(TITLE, 60)
        if self.window is None:
            raise RuntimeError("the window did not appear")
        self.ox, self.oy, _, _ = x.origin(self.window)

    def at(self, point):
        return self.ox + point[0], self.oy + point[1]

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


def fill_in_and_start(x, program):
    # The focus chain follows the order of creation: ID, Email, name, phone, START,
    # though Email stands above ID on the screen. The run header shows where each
    # text landed.
    x.click(*program.at(ID_ENTRY))
    x.type(DETAILS["ID"])
    x.key("Tab")
    x.type(DETAILS["email"])
    x.key("Tab")
    x.type(DETAILS["meno"])
    x.key("Tab")
    x.type(DETAILS["cislo"])
    x.key("Tab", "space")


def report_groups(path):
    out = subprocess.run([PY, os.path.join(HERE, "report_groups.py"), path],
                         capture_output=True, text=True)
    return json.loads(out.stdout)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def region(x, program, box):
    """The pixels of a window-relative box (x, y, width, height)."""
    left, top = program.at(box[:2])
    _, _, rows = x.grab(left, top, box[2], box[3])
    return b"".join(rows)


def theme_green_pixels(pixels):
    """Pixels in the theme's button green (47, 165, 114), which the check box's frame has."""
    return sum(1 for i in range(0, len(pixels), 3)
               if abs(pixels[i] - 47) < 12 and abs(pixels[i + 1] - 165) < 12 and
               abs(pixels[i + 2] - 114) < 12)


def red_pixels(pixels):
    return sum(1 for i in range(0, len(pixels), 3)
               if pixels[i] > 200 and pixels[i + 1] < 60 and pixels[i + 2] < 60)


# End panel, e-mail panel: window-relative boxes at 100% scaling (1100 x 750 window).
CHECKBOX = (548, 440, 40, 36)
SEND_BUTTON = (580, 482, 140, 28)
CLOSE_BUTTON = (580, 472, 140, 28)

# The sandbox records the wireless link after the commands: here, in a namespace with
# no wireless device, the line that there is none (a machine's own link where it has one).
EXPECTED_PREFIX = ["header", "lookup", "command", "command", "command", "command", "command",
                   "wireless", "trace"]
# The sandbox measures latency under load: an idle series before each server's runs and
# a loaded one after each run. The subscriber's summary follows the total time.
EXPECTED_SUFFIX = ["throughput_start", "latency", "throughput", "latency", "throughput", "latency",
                   "latency", "throughput", "latency", "throughput", "latency", "closing", "total",
                   "summary"]


def run_to_finish(args, x, program, work, shot):
    """Types the details, presses START and waits for the total time record; shot(name)
    is the path of a screenshot. True when the run finished."""
    report = os.path.join(work, "TEST_OUTPUT.txt")
    x.screenshot(shot("welcome"))
    fill_in_and_start(x, program)
    if not check(wait_for(lambda: b"Za\xc4\x8diatok testu: " in read(report), 60),
                 "START begins the run (run header written)"):
        x.screenshot(shot("start-failed"))
        return False
    strays = set()
    taken = set()
    started = time.monotonic()

    def progress():
        strays.update(set(os.listdir(work)) - {"TEST_OUTPUT.txt"})
        text = read(report)
        if b"Tracert to " in text and "trace" not in taken:
            taken.add("trace")
            x.screenshot(shot("running-trace"))
        if b"Iperfu UP" in text and "iperf" not in taken:
            taken.add("iperf")
            x.screenshot(shot("running-iperf"))
        return b"Celkov\xc3\xbd \xc4\x8das trvania testu: " in text or program.proc.poll() is not None

    wait_for(progress, args.run_timeout, step=0.5)
    run_seconds = time.monotonic() - started
    if not check(b"Celkov\xc3\xbd \xc4\x8das trvania testu: " in read(report),
                 "the run reaches its total time record (%.0f s)" % run_seconds):
        x.screenshot(shot("run-unfinished"))
        return False
    check(not strays, "the working folder held only TEST_OUTPUT.txt during the run %s"
          % sorted(strays))
    return True


def end_panel_shown(x, program, shot):
    if not check(wait_for(lambda: theme_green_pixels(region(x, program, CHECKBOX)) > 100, 30),
                 "the end panel shows the check box"):
        x.screenshot(shot("no-end-panel"))
        return False
    x.screenshot(shot("finished"))
    return True


def tick_and_send(x, program, shot):
    before = region(x, program, SEND_BUTTON)
    x.click(*program.at((CHECKBOX[0] + 19, CHECKBOX[1] + 18)))
    check(wait_for(lambda: region(x, program, SEND_BUTTON) != before, 10),
          "ticking the check box changes the button")
    x.screenshot(shot("ticked"))
    x.click(*program.at((SEND_BUTTON[0] + 70, SEND_BUTTON[1] + 14)))


def count_down_and_close(x, program, work, shot):
    """After a successful send: the countdown shows and the program ends by itself."""
    counting = wait_for(lambda: red_pixels(region(x, program, CLOSE_BUTTON)) > 500, 10)
    counted_from = time.monotonic()
    check(counting, "the countdown shows the red close button")
    x.screenshot(shot("countdown"))

    try:
        code = program.proc.wait(40)
    except subprocess.TimeoutExpired:
        code = None
    waited = time.monotonic() - counted_from
    check(code == 0, "the program ends on its own with exit status 0 (status %s)" % code)
    check(13.0 <= waited <= 20.0,
          "it closes about 15 s after the countdown shows (%.1f s)" % waited)
    left = wait_for(lambda: not session_members(program.proc.pid), 5) or \
        session_members(program.proc.pid)
    check(left is True, "no program of its session is left running %s"
          % ("" if left is True else left))
    check(sorted(os.listdir(work)) == ["TEST_OUTPUT.txt"],
          "the working folder holds only TEST_OUTPUT.txt %s" % sorted(os.listdir(work)))


def check_report_lines(data):
    check(data.count(b"\n") == data.count(b"\r\n") and b"\r\r" not in data,
          "every line of the report ends with CR LF")
    header_line = ("Email: %s; Meno a priezvisko: %s; \u010c\u00edslo: %s\r\n"
                   % (DETAILS["email"], DETAILS["meno"], DETAILS["cislo"])).encode()
    check(("ID: %s\r\n" % DETAILS["ID"]).encode() + header_line in data,
          "the run header holds the typed details")


def check_no_password(cfg, tmp, log_name, data):
    log = read(os.path.join(tmp, log_name))
    check(cfg["NT_SMTP_PASSWORD"].encode() not in log and
          cfg["NT_SMTP_PASSWORD"].encode() not in data,
          "the mail password is in neither the report nor the program's output")


def full_run(args, cfg, x, standins, tmp):
    print("--- full run: START, finish, send, countdown", flush=True)
    work = os.path.join(tmp, "work-full")
    os.makedirs(work)
    report = os.path.join(work, "TEST_OUTPUT.txt")

    def shot(name):
        return os.path.join(args.screenshots, "e2e-%s.png" % name)

    program = Program(args, x, work, os.path.join(tmp, "program-full.log"))
    try:
        if not run_to_finish(args, x, program, work, shot) or \
                not end_panel_shown(x, program, shot):
            return
        tick_and_send(x, program, shot)
        if not check(wait_for(lambda: standins.messages(), 60), "the report e-mail arrives"):
            x.screenshot(shot("no-mail"))
            return
        count_down_and_close(x, program, work, shot)

        data = read(report)
        parsed = report_groups(report)
        if check("error" not in parsed, "the report's record groups are whole and in order %s"
                 % parsed.get("error", "")):
            runs = parsed["runs"]
            kinds = [g["kind"] for g in runs[0]["groups"]] if runs else []
            kinds = ["wireless" if k == "wireless_none" else k for k in kinds]
            pings = kinds[len(EXPECTED_PREFIX):len(kinds) - len(EXPECTED_SUFFIX)]
            check(len(runs) == 1 and runs[0]["complete"], "the report holds one whole run")
            check(kinds[:len(EXPECTED_PREFIX)] == EXPECTED_PREFIX and
                  kinds[len(kinds) - len(EXPECTED_SUFFIX):] == EXPECTED_SUFFIX and
                  pings and all(k == "ping" for k in pings),
                  "every stage succeeded, in order: %s" % kinds)
            labels = [g["label"] for g in runs[0]["groups"] if g["kind"] == "throughput"]
            check(labels == ["UP", "DOWN", "BB UP", "BB DOWN"], "throughput runs %s" % labels)
        summary = data.split("Zhrnutie testu:\r\n".encode())[-1].decode("utf-8", "replace")
        check(re.search(r"^Rýchlosť: sťahovanie [0-9,]+ [MG]bit/s, odosielanie [0-9,]+ [MG]bit/s\.\r$",
                        summary, re.M) is not None,
              "the summary gives the measured speeds: %r" % summary[:300])
        check_report_lines(data)
        check_mail(cfg, standins, data)
        check_no_password(cfg, tmp, "program-full.log", data)
    finally:
        program.kill()


def check_mail(cfg, standins, report_bytes):
    names = standins.messages()
    check(len(names) == 1, "exactly one message was received (%d)" % len(names))
    if not names:
        return
    raw = read(os.path.join(standins.maildir, names[0]))
    with open(os.path.join(standins.maildir, names[0][:-4] + ".json")) as f:
        envelope = json.load(f)
    check(envelope["mail_from"] == cfg["NT_EMAIL_FROM"] and
          envelope["rcpt_tos"] == [cfg["NT_EMAIL_TO"]],
          "envelope from %s to %s" % (envelope["mail_from"], envelope["rcpt_tos"]))
    message = email.message_from_bytes(raw, policy=email.policy.default)
    subject = str(message["Subject"])
    check(subject == "ID: %s; Email: %s; Meno a priezvisko: %s; \u010c\u00edslo: %s"
          % (DETAILS["ID"], DETAILS["email"], DETAILS["meno"], DETAILS["cislo"]),
          "the subject carries the details: %r" % subject)
    attachments = [p for p in message.iter_attachments()
                   if p.get_filename() == "TEST_OUTPUT.txt"]
    check(len(attachments) == 1, "the message has the attachment TEST_OUTPUT.txt")
    if attachments:
        body = attachments[0].get_payload(decode=True)
        check(body == report_bytes,
              "the attachment is byte for byte the report file (%d and %d bytes)"
              % (len(body), len(report_bytes)))


def close_during_ping(args, x, tmp):
    print("--- close: the window asked to close while a ping series runs", flush=True)
    work = os.path.join(tmp, "work-close")
    os.makedirs(work)
    report = os.path.join(work, "TEST_OUTPUT.txt")
    program = Program(args, x, work, os.path.join(tmp, "program-close.log"))
    try:
        fill_in_and_start(x, program)
        pinging = wait_for(lambda: any(c == "fping" for _, c in session_members(program.proc.pid)),
                           120)
        if not check(pinging, "a ping series is running"):
            return
        x.screenshot(os.path.join(args.screenshots, "e2e-close-during-ping.png"))
        asked = time.monotonic()
        x.request_close(program.window)
        try:
            code = program.proc.wait(10)
        except subprocess.TimeoutExpired:
            code = None
        took = time.monotonic() - asked
        check(code == 0, "the program ends with exit status 0 (status %s)" % code)
        check(took <= 2.5, "it ends within about two seconds (%.2f s)" % took)
        left = wait_for(lambda: not session_members(program.proc.pid), 3) or \
            session_members(program.proc.pid)
        check(left is True, "no fping, traceroute or iperf3 is left running %s"
              % ("" if left is True else left))
        parsed = report_groups(report)
        kinds = [g["kind"] for r in parsed.get("runs", []) for g in r["groups"]]
        check("error" not in parsed, "the report holds only whole groups %s %s"
              % (parsed.get("error", ""), kinds))
        check(sorted(os.listdir(work)) == ["TEST_OUTPUT.txt"],
              "the working folder holds only TEST_OUTPUT.txt %s" % sorted(os.listdir(work)))
    finally:
        program.kill()


def add_program_arguments(p):
    """The arguments that name the program, its trees, its deployment and where the
    screenshots go (the line lab's driver takes the same)."""
    p.add_argument("--program", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--deployment", required=True)
    p.add_argument("--screenshots", required=True)
    p.add_argument("--run-timeout", type=float, default=600)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_program_arguments(p)
    p.add_argument("--only", choices=["full", "close"])
    args = p.parse_args()

    names = ["NT_SANDBOX_HTTPS_PORT", "NT_SANDBOX_SMTP_PORT", "NT_DESTINATION_IP",
             "NT_IP_LOOKUP_URL", "NT_IPERF_SERVER", "NT_IPERF_SERVER_BB", "NT_SMTP_SERVER",
             "NT_SMTP_PORT", "NT_SMTP_USER", "NT_SMTP_PASSWORD", "NT_EMAIL_FROM", "NT_EMAIL_TO",
             "NT_CA_BUNDLE"]
    cfg = {n: deployment_value(args, n) for n in names}
    # Only a deployment whose every service is on this machine may be driven here.
    loopback = (cfg["NT_DESTINATION_IP"].startswith("127.") and
                cfg["NT_IPERF_SERVER"].startswith("127.") and
                cfg["NT_IPERF_SERVER_BB"].startswith("127.") and
                cfg["NT_SMTP_SERVER"] == "localhost" and
                cfg["NT_IP_LOOKUP_URL"] == "https://localhost:%s/json" % cfg["NT_SANDBOX_HTTPS_PORT"] and
                cfg["NT_SMTP_PORT"] == cfg["NT_SANDBOX_SMTP_PORT"])
    if not loopback:
        print("e2e: the deployment is not the loopback sandbox; nothing was run")
        return 1
    busy = [(h, port) for h, port in [("127.0.0.1", int(cfg["NT_SANDBOX_HTTPS_PORT"])),
                                     ("127.0.0.1", int(cfg["NT_SANDBOX_SMTP_PORT"])),
                                     (cfg["NT_IPERF_SERVER"], 5201),
                                     (cfg["NT_IPERF_SERVER_BB"], 5201)]
            if not port_free(h, port)]
    if busy:
        print("e2e: sandbox ports in use (is scripts/sandbox.sh running?): %s" % busy)
        return 1

    os.makedirs(args.screenshots, exist_ok=True)
    for old in os.listdir(args.screenshots):
        if old.startswith("e2e-"):
            os.remove(os.path.join(args.screenshots, old))
    tmp = tempfile.mkdtemp(prefix="nt-e2e-")
    standins = x = None
    try:
        standins = StandIns(args, cfg, tmp)
        x = xdriver.Xvfb()
        if args.only in (None, "full"):
            full_run(args, cfg, x, standins, tmp)
        if args.only in (None, "close"):
            close_during_ping(args, x, tmp)
    finally:
        if x:
            x.stop()
        if standins:
            standins.stop()
    if FAILURES:
        print("e2e: %d check(s) failed; files kept in %s" % (len(FAILURES), tmp))
        return 1
    shutil.rmtree(tmp, ignore_errors=True)
    print("e2e: every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
