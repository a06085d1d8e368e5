"""The live desk for tests and figures: `serve` fetching a mailbox while it runs, on a
free loopback port, with an admin account whose API token reads the desk's /api/.

  LiveDesk(tool, db, work, mailbox_url, login, ca_bundle, every=1, extra=())
      makes the admin account and its token in the store, starts serve (without a
      mailbox_url, a desk that fetches nothing); close() ends it
  desk.get(path)      (status, body) of a GET with the token; (None, b"") when the desk
                      does not answer
  desk.alerts()       the list GET /api/alerts gives (None when it does not answer)
  desk.stored(email, start)  whether a run of that e-mail (and start) is stored
                      (GET /api/search)
  desk.log_in(), desk.page(path), desk.submit(page, action, fields)
                      the admin's session from the login form, a page in it, a form of
                      a page posted with its CSRF token
  wait_for(probe, patience)  probe() until it gives something true (or patience runs
                      out); its last answer
  rows(db, sql)       a query's rows from the SQLite store the desk writes, read only
  Arrivals            report mails of distinct subscribers arriving one by one
  LAB_ROUTERS         the lab's provider routers, which the lab's reports cross
  mailbox_login(work), certificates(source, build), scratch(build, name)
                      a throwaway Dovecot login file; the stand-ins' certificates; a
                      test's folders

The desk's output goes to work/serve.log.
"""

import html
import json
import os
import re
import signal
import sqlite3
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

import mails
import servers


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


def rows(db, sql, args=()):
    """A query's rows from an SQLite store the desk is writing, read only; [] while it
    cannot be read."""
    for _ in range(50):
        try:
            con = sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=5)
            try:
                return con.execute(sql, args).fetchall()
            finally:
                con.close()
        except sqlite3.OperationalError:
            time.sleep(0.1)
    return []


def wait_for(probe, patience=120, every=0.05):
    deadline = time.monotonic() + patience
    while True:
        got = probe()
        if got or time.monotonic() > deadline:
            return got
        time.sleep(every)


class LiveDesk:
    def __init__(self, tool, db, work, mailbox_url, login, ca_bundle, every=1, extra=(), user="noc"):
        self.tool, self.db = tool, db
        self.port = servers.free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        self.problems = []
        # A throwaway password for this run only, as one line of standard input.
        self.user, self.password, self.cookie = user, "pw-" + os.urandom(12).hex(), None
        code, _, err = self.run("users", "add", user, "--role", "admin", "--db", db,
                                given=(self.password + "\n").encode())
        if code != 0:
            self.problems.append("users add: " + err.strip()[-300:])
        code, out, err = self.run("users", "token", user, "--db", db)
        self.token = out.strip().split()[-1] if code == 0 and out.strip() else ""
        if not self.token:
            self.problems.append("users token: " + err.strip()[-300:])
        self.log_path = os.path.join(work, "serve.log")
        self.log = open(self.log_path, "ab")
        fetch = ["--fetch", mailbox_url, "--login-file", login, "--ca-bundle", ca_bundle,
                 "--fetch-every", str(every)] if mailbox_url else []
        self.argv = [tool, "serve", "--db", db, "--listen", "127.0.0.1:%d" % self.port, *fetch, *extra]
        self.proc = subprocess.Popen(self.argv, stdout=self.log, stderr=self.log)
        if not wait_for(lambda: self.proc.poll() is not None or self.alerts() is not None, 30) or \
                self.proc.poll() is not None:
            self.problems.append("serve did not answer GET /api/alerts (exit status %s): %s" %
                                 (self.proc.poll(), self.output()[-400:]))

    def run(self, *args, given=b""):
        p = subprocess.run([self.tool, *args], capture_output=True, timeout=120, input=given)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")

    def output(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def get(self, path):
        req = urllib.request.Request(self.base + path, headers={"Authorization": "Bearer " + self.token})
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()
        except OSError:
            return None, b""

    def _request(self, path, data=None, cookie=None):
        headers = {"Cookie": cookie} if cookie else {}
        if data is not None:
            headers["Origin"] = self.base  # as a browser posts a form of the desk's own
        req = urllib.request.Request(self.base + path, data=data, headers=headers)
        opener = urllib.request.build_opener(_NoRedirect)
        try:
            with opener.open(req, timeout=30) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def log_in(self):
        """The admin's session, as a browser gets it from the login form."""
        form = urllib.parse.urlencode({"user": self.user, "password": self.password}).encode()
        status, headers, _ = self._request("/login", form)
        cookies = [c.split(";")[0] for c in headers.get_all("Set-Cookie") or []]
        self.cookie = cookies[-1] if status in (302, 303) and cookies else None
        return self.cookie

    def page(self, path):
        """(status, text) of a page in the admin's session."""
        status, _, body = self._request(path, cookie=self.cookie)
        return status, body.decode("utf-8", "replace")

    def submit(self, page, action, fields):
        """Posts a form of a page as the admin's browser does, with the page's CSRF
        token: (status, text)."""
        _, text = self.page(page)
        m = re.search(r'name="csrf" value="([^"]*)"', text)
        form = urllib.parse.urlencode(dict(fields, csrf=html.unescape(m.group(1)) if m else "")).encode()
        status, _, body = self._request(action, form, self.cookie)
        return status, body.decode("utf-8", "replace")

    def alerts(self):
        status, body = self.get("/api/alerts")
        return json.loads(body)["alerts"] if status == 200 else None

    def stored(self, email, start=""):
        """Whether a run of that e-mail (that started at `start`, when given) is stored."""
        status, body = self.get("/api/search?q=" + urllib.parse.quote(email))
        text = body.decode("utf-8", "replace")
        return status == 200 and email.lower() in text.lower() and start in text

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# The lab's provider routers, which every copy of a lab report crosses:
# the access router (hop 2), where the lossy reports' loss starts, and the two after it.
LAB_ROUTERS = {"access": "198.18.2.1", "aggregation": "198.18.3.2", "servers": "198.18.4.10"}


class Arrivals:
    """Report mails arriving in a Dovecot mailbox one by one, as subscribers of the desk
    benchmark (mails.desk_subscribers: their IDs, e-mails, names, phones, public and
    home addresses, or `people` of one's own) behind the given routers ({"access",
    "aggregation", "servers"}), each taken by the desk before the next: seen in its
    SQLite store db, or without one through its API."""

    def __init__(self, dove, routers, desk, db=None, patience=120, people=None):
        self.dove, self.routers, self.desk, self.db, self.patience = dove, routers, desk, db, patience
        self.people = people or mails.desk_subscribers(400)

    def who(self, n, start):
        return dict(self.people[n], start=start.strftime("%Y-%m-%d %H:%M:%S.%f"), **self.routers)

    def stored(self, who):
        """Whether this run of theirs is stored (a subscriber may have older ones)."""
        if self.db:
            return bool(rows(self.db, "SELECT 1 FROM run WHERE email = ? AND start_time = ?",
                             (who["email"], who["start"])))
        return self.desk.stored(who["email"], who["start"][:19])

    def deliver(self, mail, n, start):
        """Subscriber n's copy of a mail, started at `start` (a datetime), into the
        mailbox; its subscriber."""
        who = self.who(n, start)
        self.dove.deliver(mails.as_subscriber(mail, n, who=who))
        return who

    def arrive(self, mail, n, start):
        """The same, and whether the desk stored its run."""
        who = self.deliver(mail, n, start)
        return wait_for(lambda: self.stored(who), self.patience)

    def settled(self):
        """A question follows, and the desk has taken it: the fetch before it, and what
        the desk did after storing its runs, are done (the fetch loop does one thing at
        a time). On an SQLite store only."""
        count = lambda: rows(self.db, "SELECT COUNT(*) FROM skipped_message")[0][0]  # noqa: E731
        before = count()
        self.dove.deliver(mails.without_report()[0])
        return wait_for(lambda: count() > before, self.patience)


def mailbox_login(work):
    """A throwaway Dovecot password for this run only and the login file that holds it
    (as fetch reads it: USER:PASSWORD, readable by its owner only)."""
    password = "pw-" + os.urandom(9).hex()
    login = os.path.join(work, "login")
    with open(login, "w") as f:
        f.write("%s:%s\n" % (servers.Dovecot.user, password))
    os.chmod(login, 0o600)
    return password, login


def scratch(build, name, keep=None):
    """Two folders for a test: one in the build tree for its servers (which Dovecot's
    users reach), one for its own files (keep, when given)."""
    top = tempfile.mkdtemp(prefix=name + "-", dir=build)
    os.chmod(top, 0o755)
    work = keep or tempfile.mkdtemp(prefix="nt-%s-" % name)
    os.makedirs(work, exist_ok=True)
    return top, work


def certificates(source, build):
    """The stand-ins' throwaway certificates (made once in the build tree): their folder."""
    certs = os.path.join(build, "tests/certs")
    subprocess.run(["/bin/bash", os.path.join(source, "scripts/standins/make_certs.sh"), certs],
                   check=True, capture_output=True)
    return certs
