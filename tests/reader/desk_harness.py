"""A throwaway support desk for the desk's tests: a store (a SQLite file, or a
database of a throwaway PostgreSQL) ingested with the repository's report mails and
the reports of a table of subscribers, an admin and an agent made with `users add`
(the password on standard input), and `serve` started as a child on a loopback port.

  SUBSCRIBERS     who is in the store: three behind one access router (one of them
                  with a phone number written with spaces), one behind another, one
                  whose fields are hostile (a script, a right-to-left override, a
                  terminal escape), one with a name of a megabyte
  make_store()    the store ingested with their runs
  Desk            `serve` on the store: started, stopped by its pid (also when a test
                  fails: use it in a with), its log kept in a file for the tests to read
  arguments(), scratch(), outcome()
                  what each test's main() shares: --tool, --source and --build, a
                  folder of its own in the build tree, the exit status of its checks
  Client          one browser's worth of HTTP: its cookies, no redirect followed, the
                  CSRF token of the last page kept for the next form
  said_port(), stop_child(), form_request(), session_of()
                  what the tests with a serve of their own share: the port serve says
                  it listens on, its end by a signal, one request as a page's form sends
                  it, the session a login gave

Passwords and tokens are made for one run and handed to the tool on standard input
only; no check prints one.
"""

import argparse
import collections
import contextlib
import ctypes
import html
import http.client
import os
import re
import secrets
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.parse

import mails

_libc = ctypes.CDLL(None, use_errno=True)

SKIP = 77  # what a test ends with when it cannot run here (ctest's SKIP_RETURN_CODE)

# The start days of each subscriber's runs: a timeline of three, the neighbours in the
# same days.
DAYS = ("2026-12-01", "2026-12-08", "2026-12-15")

HOSTILE_NAME = "<script>document.title='pwned-name'</script>Ev\u202eil \x1b[31mRed\x1b[0m"
HOSTILE_EMAIL = "x<script>document.title='pwned-mail'</script>@example.sk"
HOSTILE_ID = "<img src=x onerror=\"document.title='pwned-id'\">\u202e77"


class Subscriber:
    """One subscriber of the table: n is their slot in mails.vary_report (which sets
    their public and home addresses and the access router 198.18.2.(1 + n % 8)); text
    is the lab report their runs are made from (one of TEXTS)."""

    def __init__(self, n, name, phone, email=None, sid=None, text="clean-line"):
        self.n, self.name, self.phone, self.text = n, name, phone, text
        self.email = email or "user%d@example.sk" % n
        self.sid = sid or str(700000 + n)
        self.router = "198.18.2.%d" % (1 + n % 8)


SUBSCRIBERS = [
    # One access router (198.18.2.2): the caller, lossy, and two neighbours.
    Subscriber(1, "Ján Slovák", "0905 123 456", text="lossy-access"),
    Subscriber(9, "Mária Horváthová", "0911222333", text="lossy-access"),
    Subscriber(17, "Peter Kráľ", "+421 948 555 666"),
    # Another router (198.18.2.3).
    Subscriber(2, "Eva Malá", "0902000111"),
    # Hostile fields (router 198.18.2.4).
    Subscriber(3, HOSTILE_NAME, "0903 \x1b]0;pwned\x07 777", email=HOSTILE_EMAIL, sid=HOSTILE_ID),
]
CALLER, NEIGHBOURS, ELSEWHERE, HOSTILE = SUBSCRIBERS[0], SUBSCRIBERS[1:3], SUBSCRIBERS[3], SUBSCRIBERS[4]
# A name of a megabyte (router 198.18.2.5): the store and every page cope with it.
HUGE = Subscriber(4, "Veľký " + "A" * (1 << 20), "0904444555")


def report_text(texts, s, day):
    """Subscriber s's report of day, made from their lab report (texts: by name)."""
    text = mails.vary_report(texts[s.text], s.n, day)
    start = text.index("\r\nID: %d\r\nEmail: " % (700000 + s.n))
    end = text.index("\r\n", text.index("\r\nEmail: ", start) + 2)
    line = "\r\nID: %s\r\nEmail: %s; Meno a priezvisko: %s; Číslo: %s" % (s.sid, s.email, s.name, s.phone)
    return text[:start] + line + text[end:]


def personal(subscribers=None):
    """What of the subscribers is personal data and must never be in a log line: names,
    e-mails, phones, each also in the forms a request line or a log could carry."""
    out = set()
    for s in subscribers or SUBSCRIBERS + [HUGE]:
        for value in (s.email, s.phone, s.name[:40], s.phone.replace(" ", "")):
            out.update({value, urllib.parse.quote(value), urllib.parse.quote_plus(value)})
        out.update(w for w in s.name.split() if len(w) > 3 and w.isalpha())
    out.update({"jana.novakova@example.sk", "Novakova", "Nováková", "0901234567"})
    return sorted(v for v in out if len(v) >= 4)


def write_reports(folder, source, huge=True):
    """The repository's report mails and the table's reports, as files to ingest."""
    os.makedirs(folder, exist_ok=True)
    for k, m in enumerate(mails.report_mails(source)):
        with open(os.path.join(folder, "mail-%02d.eml" % k), "wb") as f:
            f.write(m)
    lab = os.path.join(source, "tests/reader/fixtures/lab")
    texts = {name: open(os.path.join(lab, name, "TEST_OUTPUT.txt"), "rb").read().decode("utf-8")
             for name in {s.text for s in SUBSCRIBERS + [HUGE]}}
    for s in SUBSCRIBERS + ([HUGE] if huge else []):
        with open(os.path.join(folder, "subscriber-%d.txt" % s.n), "wb") as f:
            for day in DAYS:
                f.write(report_text(texts, s, day).encode("utf-8"))


class Tool:
    """network-test-report on one store."""

    def __init__(self, tool, target):
        self.tool, self.target = tool, target

    def run(self, *args, stdin=None, timeout=300):
        p = subprocess.run([self.tool, *args], input=stdin, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")

    def ingest(self, folder):
        return self.run("ingest", folder, "--db", self.target)

    def add_user(self, name, role, password):
        return self.run("users", "add", name, "--role", role, "--db", self.target,
                        stdin=(password + "\n").encode())

    def token(self, name):
        code, out, err = self.run("users", "token", name, "--db", self.target)
        if code != 0:
            raise RuntimeError("users token %s: exit %d: %s" % (name, code, err.strip()[-200:]))
        return out.strip().split()[-1]

    def routes(self):
        """The desk's route table as `serve --print-routes` lists it."""
        code, out, err = self.run("serve", "--print-routes")
        if code != 0:
            raise RuntimeError("serve --print-routes: exit %d: %s" % (code, err.strip()[-200:]))
        return parse_routes(out)


Route = collections.namedtuple("Route", "method pattern kind admin changes")


def parse_routes(text):
    """Lines "METHOD PATTERN KIND admin|- changes|-"; kind in lower case."""
    rows = []
    for line in text.splitlines():
        fields = line.split()
        if len(fields) == 5:
            rows.append(Route(fields[0], fields[1], fields[2].lower(), fields[3] == "admin", fields[4] == "changes"))
    return rows


class Accounts:
    """The throwaway logins of one store: an admin and an agent."""

    def __init__(self, tool):
        self.admin, self.agent = "veduca", "agent1"
        self.passwords = {self.admin: "pw-" + secrets.token_urlsafe(16),
                          self.agent: "pw-" + secrets.token_urlsafe(16)}
        for name, role in ((self.admin, "admin"), (self.agent, "agent")):
            code, _, err = tool.add_user(name, role, self.passwords[name])
            if code != 0:
                raise RuntimeError("users add %s: exit %d: %s" % (name, code, err.strip()[-200:]))


def make_store(tool, folder, source, huge=True):
    """The store of tool.target ingested with the reports; its accounts."""
    write_reports(folder, source, huge)
    code, _, err = tool.ingest(folder)
    if code != 0:
        raise RuntimeError("ingest: exit %d: %s" % (code, err.strip()[-300:]))
    return Accounts(tool)


class Desk:
    """`serve --db TARGET --listen 127.0.0.1:0` as a child of the test, on the port it
    says; its standard output and error in log. Ends with the test process at the
    latest (PR_SET_PDEATHSIG), and by its pid when stopped (a with block: also when a
    test failed)."""

    def __init__(self, tool, target, log, *extra):
        self.tool, self.target, self.log, self.extra = tool, target, log, extra
        self.proc = None
        self.start()

    def start(self):
        said = len(self.log_text()) if os.path.exists(self.log) else 0
        out = open(self.log, "ab")
        self.proc = subprocess.Popen(
            [self.tool, "serve", "--db", self.target, "--listen", "127.0.0.1:0", *self.extra],
            stdout=out, stderr=out, stdin=subprocess.DEVNULL,
            preexec_fn=lambda: _libc.prctl(1, int(signal.SIGTERM), 0, 0, 0))  # PR_SET_PDEATHSIG
        out.close()
        self.port = said_port(self.proc, lambda: self.log_text()[said:])
        if self.port:
            return
        self.stop()
        raise RuntimeError("serve did not start: " + self.log_text()[said:][-400:])

    def log_text(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        if self.alive():
            stop_child(self.proc, patience=20)

    @property
    def base(self):
        return "http://127.0.0.1:%d" % self.port

    def client(self, source="127.0.0.1"):
        return Client(self.port, source=source)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def said_port(proc, log_text, patience=30):
    """The port a serve started with --listen 127.0.0.1:0 says it listens on (the system
    picked a free one), read from log_text(); None when it ended or said nothing in
    time."""
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline and proc.poll() is None:
        m = re.search(r"the desk is at https?://127\.0\.0\.1:(\d+)/", log_text())
        if m:
            return int(m.group(1))
        time.sleep(0.05)
    return None


def stop_child(proc, sig=signal.SIGTERM, patience=30):
    """A child ended by sig, killed when it takes longer than patience seconds: its exit
    status, None when it had to be killed."""
    proc.send_signal(sig)
    try:
        return proc.wait(timeout=patience)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None


def form_request(port, method, path, form=None, cookie=None, headers=None, tls=False, context=None):
    """One request to the desk on a loopback port as a page's form sends it: the fields
    url-encoded on a POST, cookie the session's; over HTTPS with tls (context: its SSL
    context). The response, its body decoded in .text."""
    if tls:
        c = http.client.HTTPSConnection("127.0.0.1", port, timeout=20, context=context)
    else:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    h = dict(headers or {})
    body = None
    if cookie:
        h["Cookie"] = "nt_session=" + cookie
    if method == "POST":
        body = urllib.parse.urlencode(form or {})
        h["Content-Type"] = "application/x-www-form-urlencoded"
    try:
        c.request(method, path, body=body, headers=h)
        r = c.getresponse()
        r.text = r.read().decode("utf-8", "replace")
    finally:
        c.close()
    return r


def session_of(response):
    """The session a login's response set (its nt_session cookie); None when none."""
    m = re.match(r"nt_session=([0-9a-f]+);", response.getheader("Set-Cookie") or "")
    return m.group(1) if m else None


class Reply:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body
        self.text = body.decode("utf-8", "replace")

    def header(self, name):
        return self.headers.get(name.lower(), "")

    @property
    def location(self):
        return self.header("location")

    def __repr__(self):
        return "<%d %s %r>" % (self.status, self.location, self.text[:120])


CSRF = re.compile(r"<input\b[^>]*\bname=\"csrf\"[^>]*>")
VALUE = re.compile(r"\bvalue=\"([^\"]*)\"")


class Client:
    """A browser's HTTP without the browser: cookies kept per name, no redirect
    followed, the last page's CSRF token kept."""

    def __init__(self, port, timeout=30, source="127.0.0.1"):
        # source: the client's own address; all of 127.0.0.0/8 is this machine's, so
        # that clients can differ by address as clients of a real desk do.
        self.port, self.timeout, self.source = port, timeout, source
        self.cookies = {}
        self.csrf = None
        self.bearer = None

    def request(self, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout,
                                          source_address=(self.source, 0))
        try:
            h = dict(headers or {})
            if self.cookies:
                h["Cookie"] = "; ".join("%s=%s" % kv for kv in self.cookies.items())
            if self.bearer:
                h["Authorization"] = "Bearer " + self.bearer
            conn.request(method, path, body=body, headers=h)
            r = conn.getresponse()
            heads = {}
            for k, v in r.getheaders():
                k = k.lower()
                heads[k] = heads[k] + "\n" + v if k in heads else v
                if k == "set-cookie":
                    name, _, value = v.split(";")[0].partition("=")
                    if value and "max-age=0" not in v.lower() and "expires=thu, 01 jan 1970" not in v.lower():
                        self.cookies[name.strip()] = value.strip()
                    else:
                        self.cookies.pop(name.strip(), None)
            reply = Reply(r.status, heads, r.read())
        finally:
            conn.close()
        m = CSRF.search(reply.text)
        if m and VALUE.search(m.group()):
            self.csrf = html.unescape(VALUE.search(m.group()).group(1))
        return reply

    def get(self, path):
        return self.request("GET", path)

    def post(self, path, fields, csrf=True, headers=None):
        fields = dict(fields)
        if csrf is True and self.csrf is not None:
            fields.setdefault("csrf", self.csrf)
        elif isinstance(csrf, str):
            fields["csrf"] = csrf
        return self.request("POST", path, urllib.parse.urlencode(fields).encode(),
                            dict(headers or {}, **{"Content-Type": "application/x-www-form-urlencoded"}))

    def login(self, user, password):
        self.get("/login")
        return self.post("/login", {"user": user, "password": password})


def arguments(*own):
    """--tool, --source and --build (paths made absolute), and the test's own optional
    options, each (name, help)."""
    p = argparse.ArgumentParser()
    for name in ("tool", "source", "build"):
        p.add_argument("--" + name, required=True)
    for name, what in own:
        p.add_argument("--" + name, help=what)
    a = p.parse_args()
    a.tool, a.source, a.build = (os.path.abspath(x) for x in (a.tool, a.source, a.build))
    return a


@contextlib.contextmanager
def scratch(a, prefix):
    """A folder of the test's own in the build tree, removed afterwards (also when it
    failed). Others may pass through it: the servers' own users reach their folders."""
    top = tempfile.mkdtemp(prefix=prefix, dir=os.path.join(a.build, "tests/reader"))
    os.chmod(top, 0o755)
    try:
        yield top
    finally:
        shutil.rmtree(top, ignore_errors=True)


def outcome():
    """The exit status of the checks made (tests/e2e/checklist.py)."""
    from checklist import FAILURES
    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0
