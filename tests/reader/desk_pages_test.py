#!/usr/bin/python3
"""The served desk's pages and API through the real server (network-test-report serve)
on a free loopback port, on an SQLite store of the lab's reports made into fifteen
subscribers behind one access router over a week, one of them with a hostile name:

  - the inbox newest first, filtered by a verdict and by fault, paged by its cursor;
  - the search by e-mail, by phone and by a router's address; the subscriber's page with
    its timeline and neighbours; the run's page, its report to download, no mail kept;
  - a run marked handled by two agents at once: both marks kept and shown;
  - the router and fleet pages, a malformed day refused;
  - the API's answers as docs/desk-api.md gives them; the audit of what was opened;
  - the hostile name inert on every page and exact in the JSON;
  - PNGs of the inbox, a subscriber and a run in headless Chromium (--out).

Usage: desk_pages_test.py --tool network-test-report --source DIR --out DIR
"""

import argparse
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
from checklist import FAILURES, check  # noqa: E402
import browser  # noqa: E402
import mails  # noqa: E402
from serve_test import Desk, users  # noqa: E402

AGENTS = {"anna": "first agent's password", "boris": "second agent's password"}
HOSTILE = "<script>alert(1)</script>\u202egnp.exe\x1b[31m"
ROUTER = "198.18.2.1"  # the access router (hop 2) of subscribers numbered 8 * k


def make_store(source, work):
    """Fifteen subscribers, each with a run on every other day of a week; every third of
    them on a lossy line from day 4 on. Subscriber 0's name is hostile."""
    texts = mails.lab_texts(source)
    lines = []
    for n in range(0, 120, 8):
        for day in (2, 4, 6, 8):
            text = texts[0] if n % 24 == 0 and day >= 4 else texts[1 + (n + day) % 2]
            text = mails.vary_report(text, n, "2026-11-%02d" % day)
            if n == 0:
                text = text.replace("Meno a priezvisko: Jana Novakova", "Meno a priezvisko: " + HOSTILE)
            lines.append(text)
    report = os.path.join(work, "TEST_OUTPUT.txt")
    with open(report, "w", encoding="utf-8", newline="") as f:
        f.write("".join(lines))
    return report, len(lines)


def inert(text):
    return "<script" not in text and "\u202e" not in text and "\x1b" not in text


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--out", required=True)
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix="nt-desk-pages-")
    desk = None
    try:
        db = os.path.join(work, "runs.sqlite")
        report, runs = make_store(a.source, work)
        r = subprocess.run([a.tool, "ingest", report, "--db", db], capture_output=True, text=True)
        check(r.returncode == 0 and ("%d stored" % runs) in r.stderr, "ingest: %s" % r.stderr.strip()[-200:])
        for name, password in AGENTS.items():
            r = users(a, db, "add", name, "--role", "agent", password=password + "\n")
            check(r.returncode == 0, "users add %s: %s" % (name, r.stderr.strip()))
        desk = Desk(a, work, db)
        cookies = {name: desk.login(name, password)[1] for name, password in AGENTS.items()}
        check(all(cookies.values()), "both agents logged in")
        anna = cookies["anna"]

        def get(path, cookie=anna):
            return desk.request("GET", path, cookie=cookie)

        pages = {}
        # The inbox: the newest stored first, a filter, the cursor.
        inbox = get("/")
        pages["inbox"] = inbox.text
        keys = re.findall(r'<tr><td><a href="/run/([0-9a-f]{64})">', inbox.text)
        check(inbox.status == 200 and len(keys) == 50, "inbox: 50 runs on its first page (%d)" % len(keys))
        csrf = re.search(r'name="csrf" value="([^"]+)"', inbox.text).group(1)
        older = re.search(r'href="(/\?before=\d+)"', inbox.text)
        check(older is not None, "inbox: a link to the older runs")
        second = get(older.group(1).replace("&amp;", "&"))
        later = re.findall(r'<tr><td><a href="/run/([0-9a-f]{64})">', second.text)
        check(len(later) == runs - 50 and not set(later) & set(keys), "inbox: the rest on the second page")
        lossy = get("/?verdict=loss_from_hop")
        check(lossy.status == 200 and 0 < lossy.text.count("<tr><td>") < 50 and
              all("loss_from_hop" in row for row in lossy.text.split("<tr><td>")[1:]),
              "inbox: filtered by loss_from_hop")
        check(get("/?verdict=nonsense").status == 400, "inbox: an unknown verdict code refused")
        faults = get("/?fault=1")
        check(all('class="badge fault"' in row for row in faults.text.split("<tr><td>")[1:]),
              "inbox: with a fault, each row has a fault badge")

        # The search: an e-mail, a phone in another spacing, a router's address.
        for q, least in (("user16@example.sk", 1), ("0901 234 567", 15), (ROUTER, 8)):
            r = get("/search?" + urllib.parse.urlencode({"q": q}))
            found = set(re.findall(r'<h2><a href="/subscriber/(\d+)">', r.text))
            check(r.status == 200 and len(found) >= least, "search %r: %d subscriber(s)" % (q, len(found)))
            check((('href="/router/%s"' % ROUTER) in r.text) == (q == ROUTER),
                  "search %r: a link to the router's page exactly when it is one" % q)
        r = get("/search?q=user16%40example.sk")
        ref = re.search(r'<h2><a href="/subscriber/(\d+)">', r.text).group(1)

        # The subscriber: timeline, runs, neighbours with the rule's sentence.
        sub = get("/subscriber/" + ref)
        pages["subscriber"] = sub.text
        check(sub.status == 200 and 'data-chart="timeline"' in sub.text and
              sub.text.count('<a href="/run/') >= 4, "subscriber: timeline and every run")
        check("The neighbours" in sub.text and 'class="sentence"' in sub.text and
              ("/router/" + ROUTER) in sub.text, "subscriber: the neighbours behind %s" % ROUTER)
        check(get("/subscriber/999999").status == 404 and get("/subscriber/abc").status == 404,
              "subscriber: an unknown number is 404")

        # The run: its page, its report as a download, no mail kept.
        key = keys[0]
        run = get("/run/" + key[:12])
        pages["run"] = run.text
        check(run.status == 200 and "Network TEST report" in run.text and
              ("/run/%s/report" % key) in run.text, "run: the page by its key's beginning")
        rep = get("/run/%s/report" % key)
        check(rep.status == 200 and rep.getheader("Content-Type", "").startswith("text/plain") and
              rep.getheader("Content-Disposition", "").startswith("attachment;") and
              "Meno a priezvisko" in rep.text, "run: the report text as an attachment")
        check(get("/run/%s/mail" % key).status == 404, "run: no mail kept, 404")
        # A run fetched with --save-to: its mail as the message it was.
        eml = os.path.join(work, "saved.eml")
        with open(eml, "wb") as f:
            f.write(mails.report_mails(a.source)[0])
        with sqlite3.connect(db) as c:
            c.execute("UPDATE run SET mail_mailbox = 'imaps://127.0.0.1:993/INBOX', mail_uidvalidity = 1, "
                      "mail_uid = 7, mail_file = ? WHERE run_key = ?", (eml, keys[1]))
        mail = get("/run/%s/mail" % keys[1])
        check(mail.status == 200 and mail.getheader("Content-Type") == "message/rfc822" and
              mail.getheader("Content-Disposition") == 'attachment; filename="run-%s.eml"' % keys[1][:16] and
              "TEST_OUTPUT" in mail.text, "run: the kept mail as message/rfc822")
        check(("/run/%s/mail" % keys[1]) in get("/run/" + keys[1]).text, "run: its page links the mail")
        check(get("/run/0").status in (400, 404) and get("/run/xyz").status == 404,
              "run: an ambiguous or malformed key refused")

        # Two agents mark one run at once: both marks kept.
        csrfs = {"anna": csrf, "boris": re.search(r'name="csrf" value="([^"]+)"',
                                                  get("/", cookies["boris"]).text).group(1)}
        answers = {}

        def mark(name):
            answers[name] = desk.request("POST", "/run/%s/mark" % key,
                                         {"note": "called back by " + name, "csrf": csrfs[name],
                                          "back": "inbox"}, cookie=cookies[name])

        threads = [threading.Thread(target=mark, args=(n,)) for n in AGENTS]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        check(all(r.status == 303 and r.getheader("Location") == "/" for r in answers.values()),
              "mark: both answered 303 to the inbox")
        check(desk.request("POST", "/run/%s/mark" % key, {"note": "x"}, cookie=anna).status == 403,
              "mark: without the CSRF token, 403")
        marked = get("/run/" + key)
        check("called back by anna" in marked.text and "called back by boris" in marked.text,
              "mark: both marks on the run's page")
        check("called back by boris" in get("/").text, "mark: shown in the inbox")

        # A router, the fleet of a day.
        router = get("/router/" + ROUTER)
        check(router.status == 200 and 'data-chart="router-days"' in router.text and
              router.text.count('href="/subscriber/') >= 8, "router: its subscribers and days")
        fleet = get("/fleet?day=2026-11-04")
        check(fleet.status == 200 and 'type="date"' in fleet.text and "The fleet" in fleet.text,
              "fleet: a day with the date picker")
        check(get("/fleet?day=04.11.2026").status == 400, "fleet: a malformed day refused")

        # The API.
        found = json.loads(get("/api/search?q=user16%40example.sk").text)
        first = found["runs"][0]
        check(len(found["runs"]) == 4 and all(k in first for k in ("run_key", "start_time", "email",
                                                                 "subscriber_id", "verdict_codes")),
              "api/search: the runs with key, start, e-mail, ID and verdict codes")
        history = json.loads(get("/api/subscriber/" + ref).text)
        check(len(history["runs"]) == 4 and history["neighbours"][0]["router"] == ROUTER,
              "api/subscriber: the history and neighbours")
        one = json.loads(get("/api/run/" + key).text)
        check(one["run"]["key"] == key and len(one["marks"]) == 2 and one["subscriber"] > 0,
              "api/run: the run, its subscriber and its marks")
        lines = [json.loads(l) for l in get("/api/fleet?day=2026-11-04").text.splitlines()]
        check(lines and all("table" in l for l in lines), "api/fleet: the fleet's JSON lines")
        check(get("/api/run/" + "f" * 64).status == 404, "api/run: an unknown key is 404")

        # The hostile name: inert on every page, exact in JSON.
        r = get("/search?q=user0%40example.sk")
        hostile_ref = re.search(r'<h2><a href="/subscriber/(\d+)">', r.text).group(1)
        for what, text in (("search", r.text), ("subscriber", get("/subscriber/" + hostile_ref).text),
                           ("inbox", get("/?verdict=loss_from_hop").text), ("router", router.text)):
            check(inert(text), "hostile name inert on the %s page" % what)
        api = json.loads(get("/api/search?q=user0%40example.sk").text)
        check(api["runs"][0]["name"] == HOSTILE, "hostile name exact in the JSON")

        # The audit keeps what was opened, not who it was.
        users(a, db, "add", "ada", "--role", "admin", password="admin password 1\n")
        admin = desk.login("ada", "admin password 1")[1]
        audit = get("/audit", admin).text
        check("open subscriber" in audit and "mark run" in audit and "user16@example.sk" not in audit,
              "audit: the pages opened and the marks, by number")

        # PNGs to look at.
        if browser.available():
            drv = browser.Driver()
            try:
                for name, html in pages.items():
                    page = os.path.join(work, name + ".html")
                    with open(page, "w", encoding="utf-8") as f:
                        f.write(html)
                    drv.load(page)
                    drv.shoot(os.path.join(a.out, "desk_%s.png" % name))
            finally:
                drv.close()
        else:
            print("SKIPPED screenshots: no chromium/chromedriver")
    finally:
        if desk:
            desk.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
