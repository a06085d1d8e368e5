#!/usr/bin/python3
"""Two `serve` processes on one PostgreSQL store (a throwaway cluster, servers.py),
as a team runs them behind one proxy: they are one desk.

  a session made on one is a session on the other (its CSRF token too), and ends on
  both at the logout; a run marked handled through one shows so on the other, and
  two agents marking one run at once, one on each, keep both notes; five wrong
  passwords on one lock the account on the other too; SQL's and LIKE's meta
  characters in the search find nobody on PostgreSQL either.

Without PostgreSQL's packages the test says SKIPPED and ends with 77.

Usage: desk_two_serves_test.py --tool network-test-report --source DIR --build DIR
"""

import os
import secrets
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from checklist import check  # noqa: E402
import desk_harness as h  # noqa: E402
import desk_security_test as security  # noqa: E402
import servers  # noqa: E402



def a_run(pg):
    return pg.psql("desk", "SELECT run_key FROM run WHERE subscriber_id = '%s' ORDER BY start_time LIMIT 1"
                   % h.CALLER.sid).strip()


def one_session(one, two, accounts):
    c = one.client()
    r = c.login(accounts.agent, accounts.passwords[accounts.agent])
    check(r.status == 303 and c.cookies, "logged in on the first desk (%d)" % r.status)
    there = two.client()
    there.cookies = dict(c.cookies)
    page = there.get("/")
    check(page.status == 200 and accounts.agent in page.text,
          "the first desk's cookie on the second: the inbox, the agent named (%d)" % page.status)
    return c, there


def marks(one, two, accounts, pg, c, there):
    key = a_run(pg)
    c.get("/run/" + key)
    r = c.post("/run/%s/mark" % key, {"note": "oprava na ústredni"})
    check(r.status in (200, 303), "marked handled on the first desk (%d)" % r.status)
    page = there.get("/run/" + key)
    check("oprava na ústredni" in page.text, "the mark shows on the second desk")
    # The second desk takes a form of the session made on the first: its CSRF token is the session's.
    r = there.post("/run/%s/mark" % key, {"note": "druhá poznámka"}, csrf=c.csrf)
    check(r.status in (200, 303), "the first desk's CSRF token on the second (%d)" % r.status)

    # Two agents at once, one on each desk, on one run: both notes kept.
    admin = two.client()
    admin.login(accounts.admin, accounts.passwords[accounts.admin])
    admin.get("/run/" + key)
    c.get("/run/" + key)
    got = {}

    def mark(who, client, note):
        got[who] = client.post("/run/%s/mark" % key, {"note": note}).status
    threads = [threading.Thread(target=mark, args=("agent", c, "súčasne A")),
               threading.Thread(target=mark, args=("admin", admin, "súčasne B"))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    page = c.get("/run/" + key).text
    check(all(s in (200, 303) for s in got.values()) and "súčasne A" in page and "súčasne B" in page,
          "two agents marking one run at once, on two desks: both notes kept %s" % got)


def logout_everywhere(one, two, c, there):
    c.get("/")
    c.post("/logout", {})
    r = there.get("/")
    check(r.status == 303 and r.location.endswith("/login"), "logged out on the first desk: the second sends "
          "the cookie to the login too (%d %s)" % (r.status, r.location))


def lockout(one, two, tool):
    name, password = "zamknuty", "pw-" + secrets.token_urlsafe(16)
    code, _, _ = tool.add_user(name, "agent", password)
    check(code == 0, "users add %s" % name)
    c = one.client()
    for k in range(5):
        c.login(name, "wrong-%d" % k)
    r = two.client().login(name, password)
    check(r.status != 303, "five wrong passwords on the first desk: the right one refused on the second (%d)"
          % r.status)


def searches(one, accounts):
    """SQL's and LIKE's meta characters on PostgreSQL, whose LIKE takes a backslash as
    its escape where SQLite's does not: no subscriber found, nothing of the insides."""
    c = one.client()
    c.login(accounts.agent, accounts.passwords[accounts.agent])
    r = c.get("/api/search?q=" + urllib.parse.quote("00421905123456"))
    check(h.CALLER.email in r.text and h.ELSEWHERE.email not in r.text,
          "PostgreSQL: the caller found by their phone in another form (%d)" % r.status)
    for q in security.SEARCHES:
        for route in ("/search?q=", "/api/search?q="):
            start = time.monotonic()
            r = c.get(route + urllib.parse.quote(q))
            took = time.monotonic() - start
            check(security.quick_and_plain(r, took) and not security.personal_in(r),
                  "PostgreSQL: search %s %r: %d in %.1f s, no subscriber" % (route.split("?")[0], q[:20], r.status, took))


def main():
    a = h.arguments()
    why = servers.Postgres.available()
    if why:
        print("SKIPPED two desks on one PostgreSQL: %s" % why)
        return h.SKIP
    with h.scratch(a, "desk-two-") as top, servers.Postgres(servers.fresh_folder(top, "postgres")) as pg:
        tool = h.Tool(a.tool, pg.create("desk"))
        accounts = h.make_store(tool, os.path.join(top, "reports"), a.source, huge=False)
        with h.Desk(tool.tool, tool.target, os.path.join(top, "one.log")) as one, \
                h.Desk(tool.tool, tool.target, os.path.join(top, "two.log")) as two:
            c, there = one_session(one, two, accounts)
            marks(one, two, accounts, pg, c, there)
            logout_everywhere(one, two, c, there)
            lockout(one, two, tool)
            searches(one, accounts)
    return h.outcome()


if __name__ == "__main__":
    sys.exit(main())
