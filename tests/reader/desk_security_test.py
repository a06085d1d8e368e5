#!/usr/bin/python3
"""The served desk against the people it must keep out and the input it must not act
on: one table of cases, each with its expected outcome, run against `serve` on a
throwaway SQLite store of varied and hostile subscribers (desk_harness.py).

  every route of the route table (`serve --print-routes`) without a session, with a
  forged cookie, with a session ended idle, ended by its age (its row in the store
  made old) and logged out: a page 303 to /login, /api/ 401, no subscriber's data
  in the answer; an agent on the admin routes 403; a form without its CSRF token or
  with another session's 403; a read-only token's POST 403; the lockout after five
  wrong passwords (the right one refused too, the same answer for an account that
  does not exist); the hostile subscriber on every page and in every JSON answer
  (no live script, bidirectional and terminal controls shown as marks); SQL's meta
  characters and a megabyte in the search; path traversal on /assets/; slow and
  oversized clients while another one keeps its answers; no name, e-mail or phone
  of the subscribers in the server's log lines.

Usage: desk_security_test.py --tool network-test-report --source DIR --build DIR
"""

import hashlib
import json
import os
import re
import secrets
import socket
import sqlite3
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from checklist import check  # noqa: E402
import desk_harness as h  # noqa: E402

# The answer every request gets within, however others behave (generous: the desk
# answers in milliseconds; this only tells "answered" from "stuck").
IN_TIME = 10.0
# Marks of an error page that tells an attacker how the desk is built.
# (and the folders of the checkout and of the store, added by main()).
LEAKS = [re.compile(r"sqlite|postgres|SQLSTATE|syntax error|near \"|exception|Traceback|\.cpp|"
                    r"what\(\)|terminate called", re.I)]


def leaks(r):
    return any(p.search(r.text) for p in LEAKS)


class World:
    """The desk and everyone who asks it something."""

    def __init__(self, desk, tool, accounts, store):
        self.desk, self.tool, self.accounts, self.store = desk, tool, accounts, store
        self.routes = tool.routes()
        self.admin = self.logged_in(accounts.admin)
        self.agent = self.logged_in(accounts.agent)
        self.cookie = next(iter(self.agent.cookies))
        self.values = {s: self.subscriber_values(s) for s in (h.CALLER, h.ELSEWHERE, h.HOSTILE, h.HUGE)}
        self.agent_token = tool.token(accounts.agent)
        self.admin_token = tool.token(accounts.admin)

    def logged_in(self, name, source="127.0.0.1"):
        c = self.desk.client(source)
        r = c.login(name, self.accounts.passwords[name])
        if r.status != 303 or not c.cookies:
            raise RuntimeError("login as %s: %r" % (name, r))
        c.get("/")  # the inbox's forms carry the session's CSRF token
        return c

    def subscriber_values(self, s):
        """What fills a route's pattern for subscriber s: their page's name as the search
        page links it, a run key, their access router, an asset the pages name."""
        page = self.admin.get("/search?q=" + urllib.parse.quote(s.email)).text
        sub = re.search(r'href="/subscriber/([^"]+)"', page)
        key = self.store.key_of(s)
        asset = re.search(r'(?:href|src)="/assets/([^"]+)"', page)
        return {"id": urllib.parse.unquote(sub.group(1)) if sub else s.sid, "key": key, "address": s.router,
                "file": asset.group(1) if asset else "desk.css", "day": h.DAYS[0]}

    def path(self, pattern, s=h.CALLER):
        v = self.values[s]
        return re.sub(r"\{(\w+)\}", lambda m: urllib.parse.quote(v.get(m.group(1), "x"), safe=""), pattern)

    def who(self, kind):
        """A client as kind: nobody, forged, idle, old, gone (logged out), or a bearer."""
        c = self.desk.client()
        if kind == "forged":
            c.cookies[self.cookie] = secrets.token_hex(len(self.agent.cookies[self.cookie]) // 2 or 16)
        elif kind in ("idle", "old", "gone", "idle-29", "old-7h59"):
            c = self.logged_in(self.accounts.agent)
            if kind == "gone":
                value = c.cookies[self.cookie]
                c.post("/logout", {})
                c.cookies[self.cookie] = value
            else:
                self.store.age_session(c.cookies[self.cookie], kind)
        elif kind in ("agent-token", "admin-token"):
            c.bearer = self.agent_token if kind == "agent-token" else self.admin_token
        return c


class SqliteStore:
    def __init__(self, target):
        self.target = target

    def sql(self, query, args=()):
        con = sqlite3.connect(self.target)
        try:
            cur = con.execute(query, args)
            rows = cur.fetchall()
            con.commit()
            return rows, cur.rowcount
        finally:
            con.close()

    def key_of(self, s):
        rows, _ = self.sql("SELECT run_key FROM run WHERE subscriber_id = ? ORDER BY start_time DESC", (s.sid,))
        return rows[0][0]

    def age_session(self, cookie, how):
        """A session made to have ended: idle for 31 minutes, or begun 8 hours and a
        minute ago and busy since; or to be just within: idle for 29 minutes, begun
        7 hours 59 minutes ago. The store keeps the SHA-256 of its cookie."""
        value = hashlib.sha256(cookie.encode()).hexdigest()
        stamp = lambda ago: time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() - ago))  # noqa: E731
        idle = {"idle": 31 * 60, "idle-29": 29 * 60}.get(how)
        if idle:
            _, n = self.sql("UPDATE desk_session SET last_seen = ? WHERE value_hash = ?", (stamp(idle), value))
        else:
            age = 8 * 3600 + 60 if how == "old" else 8 * 3600 - 60
            _, n = self.sql("UPDATE desk_session SET created = ?, last_seen = ? WHERE value_hash = ?",
                            (stamp(age), stamp(0), value))
        if n != 1:
            raise RuntimeError("no session row for the cookie")


# --- expectations: each says whether a reply is right, and why not ----------------

def personal_in(r):
    return [v for v in h.personal() if v in r.text]


def to_login(r):
    return r.status == 303 and urllib.parse.urlsplit(r.location).path == "/login" and not personal_in(r)


def refused(code):
    return lambda r: r.status == code and not personal_in(r)


def answered(r):
    return r.status in (200, 303)


LIVE = re.compile(r"<script>document\.title|<img src=x onerror|onerror=\"document")


def inert_html(holds):
    """The hostile fields as text: no tag of theirs, their controls as marks; when the
    page is the subscriber's (holds), their name there as text."""
    def good(r):
        return r.status == 200 and not LIVE.search(r.text) and "\u202e" not in r.text and \
            not re.search(r"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]", r.text) and \
            (not holds or "&lt;script&gt;document.title=" in r.text)
    return good


def inert_json(holds):
    """The fields as data: JSON that names itself so and cannot be sniffed into a page,
    no control character in its bytes (but the line ends and tabs JSON's own spacing
    may have); when it holds the subscriber (holds), their fields as they stand once
    parsed."""
    def good(r):
        # /api/fleet answers JSON Lines (docs/desk-api.md), the rest one document.
        lines = r.header("content-type").startswith("application/x-ndjson")
        try:
            docs = [json.loads(line) for line in r.body.splitlines()] if lines else [json.loads(r.body)]
        except ValueError:
            return False
        values = set(strings(docs))
        return r.status == 200 and (lines or r.header("content-type").startswith("application/json")) and \
            r.header("x-content-type-options") == "nosniff" and not re.search(rb"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]", r.body) and \
            (not holds or {h.HOSTILE.name, h.HOSTILE.email, h.HOSTILE.sid} <= values)
    return good


def strings(data):
    """Every string value in a JSON document."""
    if isinstance(data, str):
        yield data
    elif isinstance(data, dict):
        for v in data.values():
            yield from strings(v)
    elif isinstance(data, list):
        for v in data:
            yield from strings(v)


def quick_and_plain(r, took):
    return took < IN_TIME and r.status in (200, 400, 404, 413, 414, 431) and not leaks(r)


# --- the table ------------------------------------------------------------------

def route_cases(w):
    """Every route of the table: kept shut to everyone without a live session; the admin
    routes to agents; changes to requests without their session's CSRF token."""
    rows = []
    for method, pattern, kind, admin, changes in w.routes:
        if kind in ("public", "asset"):
            continue
        path = w.path(pattern)
        shut = to_login if kind == "page" else refused(401)
        for who in ("nobody", "forged", "idle", "old", "gone"):
            rows.append(("%s: %s %s" % (who, method, pattern), who, method, path, shut))
        if kind == "page":
            for who in ("agent-token", "admin-token"):  # tokens are for /api/ only
                rows.append(("%s: %s %s" % (who, method, pattern), who, method, path, to_login))
        if admin:
            rows.append(("agent on an admin route: %s %s" % (method, pattern), "agent", method, path, refused(403)))
            if kind == "api":
                rows.append(("agent's token on an admin route: %s %s" % (method, pattern), "agent-token", method,
                             path, refused(403)))
        if changes and kind == "page":
            # Against a subscriber no other case needs: a change let through by mistake
            # (a forget) spoils nothing else.
            target, poster = w.path(pattern, h.ELSEWHERE), "admin" if admin else "agent"
            for how, said in (("no-csrf", "no CSRF token"), ("other-csrf", "another session's CSRF token"),
                              ("made-up-csrf", "a made-up CSRF token"), ("get-csrf", "the CSRF token in the query"),
                              ("cross-site", "its own CSRF token, from another site's page")):
                rows.append(("%s: POST %s" % (said, pattern), poster + ":" + how, method, target, refused(403)))
            rows.append(("an API token instead of a session: POST %s" % pattern, "admin-token", method, target,
                         to_login))
        if changes and kind == "api":
            rows.append(("a read-only token's POST %s" % pattern, "agent-token", method, path, refused(403)))
    # Just within both bounds a session still holds (so that the ends above are the bounds).
    for who in ("idle-29", "old-7h59"):
        rows.append(("%s: GET /" % who, who, "GET", "/", lambda x: x.status == 200))
    # A read-only token never changes anything: the desk's changes are forms of a
    # session (a token there is no login), and an /api/ route takes no POST.
    marks = lambda: w.store.sql("SELECT COUNT(*) FROM run_mark")[0][0][0]  # noqa: E731
    before = marks()
    for r in w.routes:
        if r.kind == "api" and r.method == "GET":
            rows.append(("a read-only token's POST to %s" % r.pattern, "agent-token", "POST", w.path(r.pattern),
                         lambda x: x.status in (403, 404, 405) and not personal_in(x)))
    rows.append(("a read-only token's POST /run/{key}/mark: nothing marked", "agent-token", "POST",
                 "/run/%s/mark" % w.values[h.ELSEWHERE]["key"], lambda x: to_login(x) and marks() == before))
    # The one change an agent makes, with its own token: let through (so that the
    # refusals above are for the token and nothing else).
    key = w.values[h.ELSEWHERE]["key"]
    rows.append(("the session's own CSRF token: POST /run/{key}/mark", "agent:own-csrf", "POST",
                 "/run/%s/mark" % key, answered))
    return rows


# What a browser sends with a form posted from another site's page.
CROSS_SITE = {"Origin": "http://desk.example.net", "Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "navigate"}


def ask(w, who, method, path, fields=None):
    fields = dict(fields or {"note": "checked"})
    if ":" in who:
        poster, how = who.split(":")
        c = w.admin if poster == "admin" else w.agent
        other = w.agent if poster == "admin" else w.admin
        if how == "get-csrf":
            return c.post(path + "?csrf=" + urllib.parse.quote(c.csrf), fields, csrf=False)
        if how == "cross-site":
            return c.post(path, fields, headers=CROSS_SITE)
        csrf = {"no-csrf": False, "other-csrf": other.csrf, "made-up-csrf": secrets.token_hex(16),
                "own-csrf": c.csrf}[how]
        return c.post(path, fields, csrf=csrf)
    c = {"agent": w.agent, "admin": w.admin}.get(who) or w.who(who)
    return c.get(path) if method == "GET" else c.post(path, fields)


def hostile_cases(w):
    """The hostile subscriber, and the one of a megabyte, on every page and in every
    JSON answer that shows one subscriber, as the admin sees them (who sees all)."""
    rows = []
    for method, pattern, kind, _, _ in w.routes:
        if method != "GET" or kind not in ("page", "api") or pattern.endswith(("/report", "/mail")):
            continue
        for s, what in ((h.HOSTILE, "hostile fields"), (h.HUGE, "a name of a megabyte")):
            path = w.path(pattern, s)
            if "{" not in pattern and s is h.HUGE:
                continue
            if pattern.startswith("/search") or pattern.startswith("/api/search"):
                path = pattern.split("?")[0] + "?q=" + urllib.parse.quote(s.email)
            if pattern in ("/fleet", "/api/fleet"):  # the day of their runs
                path += "?day=" + h.DAYS[0]
            one = "{" in pattern or "search" in pattern
            good = (inert_json if kind == "api" else inert_html)(one) if s is h.HOSTILE else answered
            rows.append(("%s: GET %s" % (what, pattern), "admin", "GET", path, good))
    # The raw report as a download, never as a page of the desk's origin.
    key = w.values[h.HOSTILE]["key"]
    rows.append(("hostile fields: the raw report is a download", "admin", "GET", "/run/%s/report" % key,
                 lambda r: r.status == 200 and "attachment" in r.header("content-disposition") and
                 not r.header("content-type").startswith("text/html") and
                 r.header("x-content-type-options") == "nosniff"))
    return rows


# None of them names a subscriber: an answer that lists one took the text for SQL or
# for a LIKE pattern.
SEARCHES = ["' OR 1=1 --", "%", "_", "\\", "%' OR '1'='1", "\"; DROP TABLE run; --", "user1%", "%@example.sk",
            "slov_k", "\\%", "\x00", "Ä" * 1000, "A" * 7000, "A" * (1 << 20)]
TRAVERSALS = ["..%2f..%2f..%2fetc%2fpasswd", "%2e%2e/%2e%2e/%2e%2e/etc/passwd", "../../../etc/passwd",
              "..%5c..%5c..%5cetc%5cpasswd", "%2fetc%2fpasswd", "/etc/passwd", "desk.css%00.html",
              "..%252f..%252fetc%252fpasswd", "%c0%ae%c0%ae/%c0%ae%c0%ae/etc/passwd", "....//....//etc/passwd"]


def search_cases(w):
    # The search finds people (so that finding nobody below is for the text).
    rows = [("search /api/search: the caller by their phone in another form", "agent", "GET",
             "/api/search?q=00421905123456", lambda r: h.CALLER.email in r.text and h.ELSEWHERE.email not in r.text)]
    for q in SEARCHES:
        shown = repr(q) if len(q) < 40 else "a string of %d bytes" % len(q.encode())
        for route in ("/search?q=", "/api/search?q="):
            rows.append(("search %s: %s" % (route.split("?")[0], shown), "agent", "GET",
                         route + urllib.parse.quote(q), "search"))
    return rows


def traversal_cases(w):
    rows = []
    store = urllib.parse.quote(os.path.abspath(w.store.target), safe="")
    for t in TRAVERSALS + ["..%2f" * 12 + store[3:], store]:
        for who in ("nobody", "agent"):
            rows.append(("/assets/%s as %s" % (t[:60], who), who, "GET", "/assets/" + t,
                         # A path of more segments is no route: without a session, the login.
                         lambda r: (r.status in (400, 403, 404) or to_login(r)) and "root:x:0:0" not in r.text and
                         not r.body.startswith(b"SQLite format 3") and not leaks(r)))
    return rows


def run_rows(w, rows):
    for what, who, method, path, expect in rows:
        start = time.monotonic()
        try:
            r = ask(w, who, method, path)
        except OSError as e:
            check(False, "%s: no answer (%s)" % (what, e))
            continue
        took = time.monotonic() - start
        if r.status == 501 and who in ("admin", "agent"):  # the handler is not written yet
            print("SKIPPED %s: 501, not written yet" % what)
            continue
        if expect == "search":
            check(quick_and_plain(r, took) and not personal_in(r),
                  "%s: answered in %.1f s, %d, no subscriber, nothing of the desk's insides" % (what, took, r.status))
        else:
            ok = expect(r)
            check(ok, "%s: %d %s (%.2f s)%s" % (what, r.status, r.location, took,
                                                " personal data in the answer" if not ok and personal_in(r) else ""))


# --- the cases that take a scene of their own -------------------------------------

def lockout(w):
    """Five wrong passwords lock an account for the right one too; an account that does
    not exist answers the same, so nobody learns which accounts there are."""
    name, password = "zamknuty", "pw-" + secrets.token_urlsafe(16)
    code, _, err = w.tool.add_user(name, "agent", password)
    check(code == 0, "users add %s (%s)" % (name, err.strip()[-100:]))
    answers = {}
    for who, right in ((name, password), ("nikto-taky-nie-je", password)):
        c = w.desk.client()
        wrong = [c.login(who, "wrong-%d" % k) for k in range(5)]
        after = c.login(who, right)
        answers[who] = (wrong, after)
        check(all(r.status != 303 and not c.cookies for r in wrong),
              "lockout %s: five wrong passwords refused %s" % (who, [r.status for r in wrong]))
        check(after.status != 303 and not c.cookies, "lockout %s: then the right password refused too (%d)"
              % (who, after.status))

    def said(r):
        return re.sub(r"\s+", " ", r.text.replace(name, "NAME").replace("nikto-taky-nie-je", "NAME"))
    mine, theirs = answers[name], answers["nikto-taky-nie-je"]
    check(said(mine[0][0]) == said(theirs[0][0]) and mine[0][0].status == theirs[0][0].status,
          "a wrong password: the same answer for an account and for none")
    check(said(mine[1]) == said(theirs[1]) and mine[1].status == theirs[1].status,
          "locked: the same answer for an account and for none")
    check(said(mine[1]) != said(mine[0][0]), "locked: said so, plainly, not as a wrong password")
    other = w.desk.client().login(w.accounts.agent, w.accounts.passwords[w.accounts.agent])
    check(other.status == 303, "another account logs in meanwhile")
    c = w.desk.client()
    c.get("/login")
    r = c.post("/login", {"user": w.accounts.agent, "password": w.accounts.passwords[w.accounts.agent]},
               headers=CROSS_SITE)
    check(r.status != 303 and not c.cookies, "a login posted from another site's page: refused (%d)" % r.status)


def slow_clients(w, count=600, seconds=15):
    """One client (127.0.0.3) that opens more connections than the desk has threads
    and sends its headers on each a byte a second, while an agent at another address
    (127.0.0.2) keeps asking: the agent keeps getting answers in time, and the desk
    hangs up on the slow connections."""
    stop = threading.Event()
    closed = []

    def drip():
        # A connection the desk's backlog had no room for (a loaded machine) counts as
        # refused too: it holds nothing of the desk.
        try:
            s = socket.create_connection(("127.0.0.1", w.desk.port), timeout=5,
                                         source_address=("127.0.0.3", 0))
        except OSError:
            closed.append(time.monotonic())
            return
        try:
            for b in b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 10000:
                if stop.is_set():
                    return
                s.send(bytes([b]))
                time.sleep(1)
        except OSError:
            closed.append(time.monotonic())
        finally:
            s.close()
    other = w.logged_in(w.accounts.agent, source="127.0.0.2")
    threads = [threading.Thread(target=drip, daemon=True) for _ in range(count)]
    for t in threads:
        t.start()
    time.sleep(2)
    slowest = keeping(other, seconds)
    check(slowest < IN_TIME, "%d slow clients: another client's answers in time (slowest %.2f s)" % (count, slowest))
    # The desk's own time limit per request ends them; a minute is far beyond any limit.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and len(closed) < count:
        time.sleep(1)
    stop.set()
    check(len(closed) == count, "%d slow clients: the desk hung up on them (%d)" % (count, len(closed)))
    said = re.findall(r"closed (\d+) new connections at once", w.desk.log_text())
    check(said and "127.0.0.3" not in w.desk.log_text(),
          "%d slow clients: the desk said it closed %s at once, naming no client" % (count, "+".join(said)))


def keeping(c, seconds):
    """Another agent (client c) asks the inbox twice a second for a while: the slowest
    answer."""
    c.timeout = IN_TIME
    slowest, end = 0.0, time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        try:
            ok = c.get("/").status > 0
        except OSError:  # no answer within the client's time limit, or refused
            ok = False
        slowest = max(slowest, time.monotonic() - start if ok else 99.0)
        time.sleep(0.5)
    return slowest


def oversized(w):
    """A header of 1 MB, and a body of 100 MB announced: refused at once, without
    waiting for the body, while the desk answers others."""
    cases = [("a header of 1 MB", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + b"a" * (1 << 20) + b"\r\n\r\n",
              (400, 413, 431)),
             ("a body of 100 MB announced", b"POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
              b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 104857600\r\n\r\nuser=a",
              (400, 413)),
             ("10,000 headers", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + b"X-H: 1\r\n" * 10000 + b"\r\n",
              (303, 400, 413, 431))]
    for what, request, codes in cases:
        s = socket.create_connection(("127.0.0.1", w.desk.port), timeout=IN_TIME)
        start = time.monotonic()
        got = b""
        try:
            s.sendall(request)
            got = s.recv(4096)
        except OSError:
            pass  # hung up while we still sent: refused too
        finally:
            s.close()
        took = time.monotonic() - start
        status = int(got.split(b" ")[1]) if got.startswith(b"HTTP/1.") else None
        check(took < IN_TIME and (status is None or status in codes),
              "%s: refused in %.2f s (%s)" % (what, took, status or "hung up"))
        check(keeping(w.agent, 1) < IN_TIME, "%s: the desk answers others" % what)


def log_lines(w):
    text = w.desk.log_text()
    leaked = [v for v in h.personal() if v in text]
    check(not leaked, "the server's log lines: no name, e-mail or phone of a subscriber (%d lines%s)"
          % (text.count("\n"), ", holds %r" % leaked[:3] if leaked else ""))
    for name, secret in w.accounts.passwords.items():
        check(secret not in text, "the server's log lines: no password")
    check(w.agent_token not in text and w.agent.cookies[w.cookie] not in text,
          "the server's log lines: no token, no session cookie")


def route_table(w):
    kinds = {r.kind for r in w.routes}
    patterns = {r.pattern for r in w.routes}
    wanted = {"/", "/login", "/logout", "/search", "/subscriber/{id}", "/run/{key}", "/api/search"}
    check(kinds <= {"public", "asset", "page", "api"} and wanted <= {p.split("?")[0] for p in patterns},
          "the route table lists the desk's routes (%d, kinds %s)" % (len(w.routes), sorted(kinds)))
    check(all(r.pattern.startswith("/api/") == (r.kind == "api") for r in w.routes),
          "every /api/ route is of kind api, and only they")
    public = sorted({r.pattern for r in w.routes if r.kind == "public"})
    assets = sorted({r.pattern for r in w.routes if r.kind == "asset"})
    check(public == ["/login"] and all(p.startswith("/assets/") for p in assets),
          "only /login and /assets/ need no session %s %s" % (public, assets))
    check(all(r.changes for r in w.routes if r.method == "POST" and r.pattern != "/login") and
          not any(r.changes for r in w.routes if r.method == "GET"),
          "every POST but the login is a change (its CSRF token checked), no GET is one")


def main():
    a = h.arguments(("only", "some of: routes,hostile,search,assets,lockout,slow,oversized"))
    only = set(a.only.split(",")) if a.only else None
    with h.scratch(a, "desk-security-") as top:
        LEAKS.extend(re.compile(re.escape(folder)) for folder in (a.source, a.build, top))
        target = os.path.join(top, "desk.sqlite")
        tool = h.Tool(a.tool, target)
        accounts = h.make_store(tool, os.path.join(top, "reports"), a.source)
        with h.Desk(tool.tool, target, os.path.join(top, "serve.log")) as desk:
            w = World(desk, tool, accounts, SqliteStore(target))
            stored = w.store.sql("SELECT COUNT(*) FROM run")[0][0][0]
            groups = [("routes", lambda: (route_table(w), run_rows(w, route_cases(w)))),
                      ("hostile", lambda: run_rows(w, hostile_cases(w))),
                      ("search", lambda: run_rows(w, search_cases(w))),
                      ("assets", lambda: run_rows(w, traversal_cases(w))),
                      ("lockout", lambda: lockout(w)), ("slow", lambda: slow_clients(w)),
                      ("oversized", lambda: oversized(w))]
            for name, group in groups:
                if only is None or name in only:
                    group()
            runs = w.store.sql("SELECT COUNT(*) FROM run")[0][0][0]
            check(runs == stored, "the store keeps its %d runs (%d)" % (stored, runs))
            check(desk.alive(), "the desk still runs")
            log_lines(w)
    return h.outcome()


if __name__ == "__main__":
    sys.exit(main())
