#!/usr/bin/python3
"""The served desk (network-test-report serve) on a free loopback port with a throwaway
SQLite store: accounts made with `users` through standard input, then THE ROUTE TABLE
as `serve --print-routes` prints it walked row by row:

  - without a session (none, forged, or ended) a page answers 303 to /login, an /api/
    route 401, and neither holds anything of the request;
  - an agent's session on an admin's row: 403; a change without the form's CSRF token:
    403, with it: past the check;
  - an API token on /api/ rows only, read-only unless its account is an admin;
  - every answer carries the security headers;

and the login (cookie attributes, a wrong password, the lockout that tells nothing of
which accounts exist), the logout, the audit, the log lines (the route's pattern, never
the path or the query), a header line that never ends and a request trickled past its
time (both cut, the others answered), HTTPS with --tls-cert and Secure behind
--trust-proxy, the stop on SIGTERM. On a throwaway PostgreSQL server (servers.Postgres; skipped where it
cannot run): accounts, a login, and its session and the lockout seen by a second serve
process on the same store.

Usage: serve_test.py --tool network-test-report --source DIR --build DIR
"""

import http.client
import os
import pty
import select
import socket
import re
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from checklist import check  # noqa: E402
import desk_harness as h  # noqa: E402
import servers  # noqa: E402

ADMIN, AGENT = "ada", "bert"
PASSWORDS = {ADMIN: "admin password 1", AGENT: "agent password 2"}
# What a capture is filled with: a subscriber's e-mail, which no answer without a
# session and no log line may hold.
SAMPLE = "jana.novakova@example.sk"
SECURITY_HEADERS = {
    "x-content-type-options": "nosniff",
    "x-frame-options": "DENY",
    "referrer-policy": "no-referrer",
}


class Desk:
    """A serve process and the requests sent to it."""

    def __init__(self, a, work, db, extra=(), name="desk"):
        self.a = a
        self.log = os.path.join(work, name + ".log")
        self.err = open(self.log, "wb")
        self.proc = subprocess.Popen([a.tool, "serve", "--db", db, "--listen", "127.0.0.1:0", *extra],
                                     stdout=subprocess.DEVNULL, stderr=self.err)
        self.tls = "--tls-cert" in extra
        self.port = h.said_port(self.proc, self.log_text)
        if not check(self.port is not None, "%s: serve says where it listens" % name):
            print(self.log_text())
            raise SystemExit(1)

    def log_text(self):
        with open(self.log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def request(self, method, path, form=None, cookie=None, headers=None, context=None):
        return h.form_request(self.port, method, path, form, cookie, headers, self.tls, context)

    def login(self, user, password=None):
        r = self.request("POST", "/login", {"user": user, "password": password or PASSWORDS[user]})
        return r, h.session_of(r)

    def csrf(self, cookie):
        # Any page in the frame has the logout form with it (an agent's refusal too).
        page = self.request("GET", "/audit", cookie=cookie)
        m = re.search(r'name="csrf" value="([0-9a-f]+)"', page.text)
        return m.group(1) if m else None

    def stop(self):
        status = h.stop_child(self.proc)
        self.err.close()
        return status


def users(a, db, *args, password=None):
    return subprocess.run([a.tool, "users", *args, "--db", db], input=password, capture_output=True,
                          text=True, timeout=60)


def add_on_terminal(a, db, user, first, second):
    """users add on a terminal: the password typed twice after each prompt."""
    master, slave = pty.openpty()
    p = subprocess.Popen([a.tool, "users", "add", user, "--role", "agent", "--db", db],
                         stdin=slave, stdout=slave, stderr=slave)
    os.close(slave)
    seen = b""

    def read_until(text):
        nonlocal seen
        deadline = time.monotonic() + 30
        while text not in seen and time.monotonic() < deadline:
            if select.select([master], [], [], 1)[0]:
                try:
                    seen += os.read(master, 4096)
                except OSError:
                    return

    read_until(b"New password for %s: " % user.encode())
    os.write(master, first.encode() + b"\n")
    read_until(b"The same again: ")
    os.write(master, second.encode() + b"\n")
    status = p.wait(timeout=60)
    read_until(b"\0")  # the rest, until the terminal closes
    os.close(master)
    return status, seen.decode("utf-8", "replace")


def routes(a):
    out = subprocess.run([a.tool, "serve", "--print-routes"], capture_output=True, text=True,
                         check=True).stdout
    rows = []
    for line in out.splitlines():
        method, pattern, kind, admin, changes = line.split(" ")
        rows.append({"method": method, "pattern": pattern, "kind": kind, "admin": admin == "admin",
                     "changes": changes == "changes",
                     "path": re.sub(r"\{[^}]+\}", urllib.parse.quote(SAMPLE, safe=""), pattern)})
    return rows


def headers_ok(r):
    csp = r.getheader("Content-Security-Policy") or ""
    return (all(r.getheader(k) == v for k, v in SECURITY_HEADERS.items()) and
            "frame-ancestors 'none'" in csp and "script-src 'self'" in csp and
            "unsafe-inline" not in csp.split("script-src")[1].split(";")[0])


def test_accounts(a, db):
    for user, role in ((ADMIN, "admin"), (AGENT, "agent")):
        r = users(a, db, "add", user, "--role", role, password=PASSWORDS[user] + "\n")
        check(r.returncode == 0, "users add %s --role %s through standard input" % (user, role))
    status, seen = add_on_terminal(a, db, "dora", "terminal password", "terminal password")
    check(status == 0 and "terminal password" not in seen,
          "users add on a terminal: asked twice, nothing echoed")
    status, seen = add_on_terminal(a, db, "emil", "terminal password", "another password")
    check(status == 1 and "the two passwords differ" in seen, "users add: two different passwords")
    r = users(a, db, "add", "carl", "--role", "agent", password="short\n")
    check(r.returncode == 1 and "at least 10 characters" in r.stderr, "a short password is refused")
    r = users(a, db, "add", ADMIN, "--role", "agent", password="another password\n")
    check(r.returncode == 1 and "exists" in r.stderr, "a name is taken once")
    r = users(a, db, "list")
    check(re.search(r"^ada\tadmin\tactive\t", r.stdout, re.M) and
          re.search(r"^bert\tagent\tactive\t", r.stdout, re.M), "users list: names, roles, states")
    check("password" not in r.stdout and "$argon2id" not in r.stdout, "users list shows no password")
    tokens = {}
    for user in (ADMIN, AGENT):
        r = users(a, db, "token", user)
        tokens[user] = r.stdout.strip()
        check(r.returncode == 0 and re.fullmatch(r"[0-9a-f]{64}", tokens[user]),
              "users token %s prints a token once" % user)
    r = users(a, db, "disable", "nobody")
    check(r.returncode == 1 and "no account named nobody" in r.stderr, "users disable of no account")
    return tokens


def test_route_table(d, rows, cookies, csrfs, tokens):
    check(len(rows) >= 20 and any(r["kind"] == "Api" for r in rows), "the route table is printed")
    for row in rows:
        what = "%s %s" % (row["method"], row["pattern"])
        needs = row["kind"] in ("Page", "Api")
        # Without a session, with a forged one, with one of no account.
        for label, cookie in (("no session", None), ("a forged cookie", "0" * 64),
                              ("a cookie of the wrong form", "../../etc/passwd")):
            r = d.request(row["method"], row["path"], {"q": SAMPLE}, cookie=cookie)
            if row["kind"] == "Page":
                ok = r.status == 303 and r.getheader("Location") == "/login"
            elif row["kind"] == "Api":
                ok = r.status == 401
            else:  # a wrong login is 401; nothing sends it to the login page
                ok = not (r.status == 303 and r.getheader("Location") == "/login")
            check(ok and SAMPLE not in r.text and headers_ok(r),
                  "%s with %s: %d%s" % (what, label, r.status,
                                        " (needs a session)" if needs else ""))
        if not needs:
            continue
        # An agent's session: admin's rows refused, a change needs the form's token.
        form = {"q": SAMPLE}
        r = d.request(row["method"], row["path"], form, cookie=cookies[AGENT])
        if row["admin"]:
            check(r.status == 403 and headers_ok(r), "%s for an agent: 403" % what)
        elif row["changes"]:
            check(r.status == 403, "%s without the CSRF token: 403" % what)
            r = d.request(row["method"], row["path"], {**form, "csrf": csrfs[ADMIN]},
                          cookie=cookies[AGENT])
            check(r.status == 403, "%s with another session's CSRF token: 403" % what)
            if row["pattern"] != "/logout":  # that one is tried last, in test_logout_and_audit
                r = d.request(row["method"], row["path"], {**form, "csrf": csrfs[AGENT]},
                              cookie=cookies[AGENT])
                check(r.status not in (303, 401, 403),
                      "%s with the CSRF token: %d" % (what, r.status))
        else:
            check(r.status not in (303, 401, 403) and headers_ok(r),
                  "%s for an agent: %d" % (what, r.status))
        if row["admin"] and not row["changes"]:
            r = d.request(row["method"], row["path"], form, cookie=cookies[ADMIN])
            check(r.status not in (303, 401, 403), "%s for an admin: %d" % (what, r.status))
        # API tokens: on /api/ alone; a change only with an admin's.
        for user in (AGENT, ADMIN):
            r = d.request(row["method"], row["path"], form,
                          headers={"Authorization": "Bearer " + tokens[user]})
            if row["kind"] == "Page":
                ok = r.status == 303
            elif row["changes"] or row["admin"]:
                ok = (r.status == 403) == (user == AGENT)
            else:
                ok = r.status not in (401, 403)
            check(ok, "%s with %s's API token: %d" % (what, user, r.status))
        if row["kind"] == "Api":
            r = d.request(row["method"], row["path"], headers={"Authorization": "Bearer " + "1" * 64})
            check(r.status == 401, "%s with an unknown token: 401" % what)
            r = d.request(row["method"], row["path"],
                          headers={"Authorization": "Basic " + tokens[ADMIN]})
            check(r.status == 401, "%s with another scheme: 401" % what)
    # A path no route takes tells nothing before the session check.
    for path, status in (("/no/such/page", 303), ("/api/no-such", 401), ("/subscriber", 303)):
        r = d.request("GET", path)
        check(r.status == status, "GET %s without a session: %d" % (path, r.status))
        r = d.request("GET", path, cookie=cookies[AGENT])
        check(r.status == 404 and headers_ok(r), "GET %s with a session: 404" % path)
    r = d.request("DELETE", "/", cookie=cookies[AGENT])
    check(r.status == 404, "DELETE / with a session: 404")


def test_login(d):
    r = d.request("GET", "/login")
    check(r.status == 200 and 'name="password"' in r.text and headers_ok(r) and
          r.getheader("Cache-Control") == "no-store", "the login page")
    check('href="/assets/desk.css"' in r.text and "script-src 'self'" in r.text,
          "the login page takes the desk's styles, and its policy allows the desk's files")
    r, cookie = d.login(AGENT)
    attributes = r.getheader("Set-Cookie") or ""
    check(r.status == 303 and r.getheader("Location") == "/" and cookie and len(cookie) >= 32,
          "POST /login: 303 to / with a session cookie")
    check(all(x in attributes for x in ("HttpOnly", "SameSite=Strict", "Path=/")) and
          "Secure" not in attributes, "the cookie is HttpOnly, SameSite=Strict, Path=/ (no TLS)")
    r, none = d.login(AGENT, "wrong password")
    check(r.status == 401 and none is None and "The name or the password is wrong." in r.text,
          "a wrong password: 401, said plainly")
    r = d.request("POST", "/login", {"user": AGENT, "password": PASSWORDS[AGENT]},
                  headers={"Sec-Fetch-Site": "cross-site"})
    check(r.status == 403 and not r.getheader("Set-Cookie"), "a login posted from another site: 403")
    r, none = d.login("nobody-here", "wrong password")
    check(r.status == 401 and "The name or the password is wrong." in r.text,
          "an unknown name: the same answer")
    return cookie


def test_lockout(d):
    """Five failures lock a name, the right password too; an unknown name alike."""
    answers = {}
    for user in (ADMIN, "nobody-at-all"):
        for _ in range(5):
            d.login(user, "not the password")
        r, cookie = d.login(user, PASSWORDS.get(user, "not the password"))
        answers[user] = r.text
        check(r.status == 429 and cookie is None and "refused for 15 minutes" in r.text,
              "%s after five failures: refused (429), the right password too" % user)
    same = answers[ADMIN].replace(ADMIN, "X") == answers["nobody-at-all"].replace("nobody-at-all", "X")
    check(same, "the lockout's answer is the same for an account and for no account")


def test_logout_and_audit(d, cookies, csrfs):
    r = d.request("POST", "/logout", {}, cookie=cookies[AGENT])
    check(r.status == 403, "POST /logout without the CSRF token: 403")
    r = d.request("POST", "/logout", {"csrf": csrfs[AGENT]}, cookie=cookies[AGENT])
    check(r.status == 303 and r.getheader("Location") == "/login" and
          "Max-Age=0" in (r.getheader("Set-Cookie") or ""), "POST /logout: 303 to /login")
    r = d.request("GET", "/", cookie=cookies[AGENT])
    check(r.status == 303, "the logged-out session is refused")
    r = d.request("GET", "/audit", cookie=cookies[ADMIN])
    text = r.text
    check(r.status == 200 and "<td>login</td>" in text and "login failed" in text and
          "login refused: locked" in text and "<td>logout</td>" in text and
          "account added (admin)" in text and "API token made" in text,
          "the audit lists logins, failures, lockouts, logouts and account changes")
    check(text.find("logout") < text.find("account added"), "the audit: newest first")


def test_assets(d):
    r = d.request("GET", "/assets/desk.css")
    check(r.status == 200 and r.getheader("Content-Type", "").startswith("text/css") and
          headers_ok(r), "GET /assets/desk.css without a session")
    for path in ("/assets/..%2f..%2fetc%2fpasswd", "/assets/%2e%2e", "/assets/desk.css%00.png",
                 "/assets/schema_sqlite.sql", "/assets/DESK.CSS"):
        r = d.request("GET", path)
        check(r.status == 404 and "root:" not in r.text, "GET %s: 404" % path)
    # Paths the asset row does not take: refused as any unknown path, before a session.
    for path in ("/assets/../etc/passwd", "/assets/", "/assets/a/../desk.css"):
        r = d.request("GET", path)
        check(r.status in (303, 400) and "root:" not in r.text, "GET %s: %d" % (path, r.status))


def test_endless_head(d):
    """A header line that never ends is cut at the request's byte bound, not kept in
    memory; the others are answered."""
    s = socket.create_connection(("127.0.0.1", d.port), timeout=20)
    sent, cut = 0, False
    try:
        s.sendall(b"GET / HTTP/1.1\r\nX-Endless: ")
        while sent < (64 << 20):
            s.sendall(b"a" * (1 << 20))
            sent += 1 << 20
    except OSError:
        cut = True
    r = d.request("GET", "/login")
    s.close()
    check(cut and sent < (16 << 20), "an endless header line is cut (after %d MB)" % (sent >> 20))
    check(r.status == 200, "the others are answered")


class Trickle(threading.Thread):
    """A client that sends its request's head a line every 2 s, for at most 90 s: the
    desk cuts it when the head's time is up (10 s), and answers the others meanwhile."""

    def __init__(self, d):
        super().__init__(daemon=True)
        self.d, self.seconds, self.cut = d, None, False
        self.start()

    def run(self):
        s = socket.create_connection(("127.0.0.1", self.d.port), timeout=10)
        started = time.monotonic()
        try:
            s.sendall(b"GET / HTTP/1.1\r\n")
            while time.monotonic() - started < 90:
                s.sendall(b"X-Slow: a\r\n")
                if select.select([s], [], [], 2)[0]:
                    break  # the desk answered (400) and closes
        except OSError:
            pass
        try:
            s.settimeout(10)
            while s.recv(4096):
                pass
            self.cut = True  # closed by the desk
        except socket.timeout:
            self.cut = False  # still open
        except OSError:
            self.cut = True  # reset by the desk
        self.seconds = time.monotonic() - started
        s.close()


def test_log(d):
    text = d.log_text()
    lines = [line for line in text.splitlines() if not line.startswith("network-test-report")]
    check(len(lines) > 50, "one log line per request")
    check(SAMPLE not in text and "jana" not in text and "%40" not in text,
          "no log line holds a path's or query's subscriber data")
    check(not any(p in text for p in PASSWORDS.values()), "no log line holds a password")
    check(re.search(r"^\S+Z GET /subscriber/\{id\} 303 \d+ms -$", text, re.M),
          "a log line: time, method, the route's pattern, status, ms, account")
    check(re.search(r"^\S+Z GET /audit 200 \d+ms ada$", text, re.M), "a log line names the account")
    check(re.search(r"^\S+Z POST /login 303 \d+ms bert$", text, re.M) and
          re.search(r"^\S+Z POST /login 401 \d+ms -$", text, re.M),
          "a login's line names the account it opened, a failed one none")


def answered_at_once(d, count, source):
    """`count` connections from one address open at once, then a request on each: how
    many are answered (the others closed by the desk)."""
    socks = [socket.create_connection(("127.0.0.1", d.port), timeout=20, source_address=(source, 0))
             for _ in range(count)]
    answered = 0
    for s in socks:  # all still open, those answered kept alive
        try:
            s.sendall(b"GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            answered += s.recv(16).startswith(b"HTTP/1.1 200")
        except OSError:
            pass
    for s in socks:
        s.close()
    return answered


def test_tls_and_proxy(a, work, db, source):
    certs = os.path.join(work, "certs")
    subprocess.run(["/bin/bash", os.path.join(source, "scripts/standins/make_certs.sh"), certs],
                   check=True, capture_output=True)
    d = Desk(a, work, db, ("--tls-cert", os.path.join(certs, "server.pem"), "--tls-key",
                           os.path.join(certs, "server.key")), name="tls")
    context = ssl.create_default_context(cafile=os.path.join(certs, "ca.pem"))
    context.check_hostname = False
    c = http.client.HTTPSConnection("127.0.0.1", d.port, timeout=20, context=context)
    c.request("POST", "/login", body=urllib.parse.urlencode({"user": AGENT, "password": PASSWORDS[AGENT]}),
              headers={"Content-Type": "application/x-www-form-urlencoded"})
    r = c.getresponse()
    r.read()
    check(r.status == 303 and "; Secure" in (r.getheader("Set-Cookie") or ""),
          "under TLS the cookie is Secure")
    check(d.stop() == 0, "the TLS desk stops on SIGTERM")
    for extra, secure in (((), False), (("--trust-proxy",), True)):
        d = Desk(a, work, db, extra, name="proxy")
        r = d.request("POST", "/login", {"user": AGENT, "password": PASSWORDS[AGENT]},
                      headers={"X-Forwarded-Proto": "https", "X-Forwarded-For": "203.0.113.7"})
        attributes = r.getheader("Set-Cookie") or ""
        check(("; Secure" in attributes) == secure,
              "X-Forwarded-Proto: https %s" % ("with --trust-proxy: Secure" if secure else
                                               "without --trust-proxy: ignored"))
        # Behind the proxy every client has its address: they are not counted by address.
        answered = answered_at_once(d, 40, "127.0.0.5")
        check(answered == (40 if secure else 32), "40 connections at once from one address, %s: %d "
              "answered" % ("with --trust-proxy all" if secure else "without it 32", answered))
        check(d.stop() == 0, "the desk stops on SIGTERM")
        # Said at once, then counted for a while: one line or more, naming no client.
        said = re.findall(r"^network-test-report: serve: closed (\d+) new connections at once: "
                          r"\1 from an address that had 32 open$", d.log_text(), re.M)
        check(sum(map(int, said)) == (0 if secure else 8) and "127.0.0.5" not in d.log_text(),
              "the connections closed at once said in lines that name no client (%s)" % "+".join(said))
    audit = subprocess.run(["sqlite3", db, "SELECT client FROM audit WHERE action = 'login'"],
                           capture_output=True, text=True).stdout.split()
    check("203.0.113.7" in audit and audit.count("127.0.0.1") >= 2,
          "X-Forwarded-For is the client only with --trust-proxy")


def test_postgres(a, top):
    why = servers.Postgres.available()
    if why:
        print("SKIPPED PostgreSQL: %s" % why)
        return
    with servers.Postgres(servers.fresh_folder(top, "postgres")) as pg:
        db = pg.create("desk")
        for user, role in ((ADMIN, "admin"), (AGENT, "agent")):
            r = users(a, db, "add", user, "--role", role, password=PASSWORDS[user] + "\n")
            check(r.returncode == 0, "PostgreSQL: users add %s" % user)
        one, two = Desk(a, top, db, name="pg-one"), Desk(a, top, db, name="pg-two")
        try:
            r, cookie = one.login(AGENT)
            check(r.status == 303 and cookie, "PostgreSQL: a login on one desk")
            r = two.request("GET", "/audit", cookie=cookie)
            check(r.status == 403, "PostgreSQL: the other desk knows the session (an agent's: 403)")
            for _ in range(5):
                two.login(ADMIN, "not the password")
            r, cookie = one.login(ADMIN)
            check(r.status == 429 and cookie is None, "PostgreSQL: a lockout on one desk holds on the other")
        finally:
            check(one.stop() == 0 and two.stop() == 0, "PostgreSQL: both desks stop on SIGTERM")


def main():
    a = h.arguments()
    with h.scratch(a, "serve-") as top:
        db = os.path.join(top, "desk.sqlite")
        tokens = test_accounts(a, db)
        d = Desk(a, top, db)
        try:
            test_login(d)
            cookies, csrfs = {}, {}
            for user in (ADMIN, AGENT):
                cookies[user] = d.login(user)[1]
                csrfs[user] = d.csrf(cookies[user])
            check(csrfs[AGENT] and csrfs[AGENT] != csrfs[ADMIN], "each session has its CSRF token")
            trickle = Trickle(d)
            test_route_table(d, routes(a), cookies, csrfs, tokens)
            test_assets(d)
            test_endless_head(d)
            test_lockout(d)
            test_logout_and_audit(d, cookies, csrfs)
            r = users(a, db, "disable", ADMIN)
            check(r.returncode == 0, "users disable")
            r = d.request("GET", "/audit", cookie=cookies[ADMIN])
            check(r.status == 303, "a disabled account's session stops at once")
            r = d.request("GET", "/api/search?q=x", headers={"Authorization": "Bearer " + tokens[ADMIN]})
            check(r.status == 401, "a disabled account's token stops at once")
            trickle.join(120)
            check(trickle.cut and trickle.seconds < 60,
                  "a request trickled a line every 2 s is cut when its time is up (%s s), the "
                  "others answered meanwhile" % (trickle.seconds and round(trickle.seconds)))
        finally:
            check(d.stop() == 0, "the desk stops on SIGTERM with status 0")
        test_log(d)
        test_tls_and_proxy(a, top, db, a.source)
        test_postgres(a, top)
    return h.outcome()


if __name__ == "__main__":
    sys.exit(main())
