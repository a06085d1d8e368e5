#!/usr/bin/python3
"""Outage alerts on the served desk (network-test-report serve on a throwaway SQLite
store), with the lab's lossy report as several subscribers would have sent it:

  - two subscribers' runs with loss starting at one router open nothing; the third
    subscriber's opens one alert, shown as the header's count on every page, on the
    Alerts page and its own page (the router, the cause, the subscribers with links
    that hold none of their details, the evidence, the history), and in /api/alerts
    (for a session and for an API token);
  - an admin sets the webhook (its secret never shown back), the desk's notifier sends
    the alert to an HTTPS listener that checks its signature;
  - an agent cannot close it or see the settings; an admin closes it with a note (and
    not without one), the header's count goes.

Usage: alerts_desk_test.py --tool network-test-report --source DIR --build DIR
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from checklist import FAILURES, check  # noqa: E402
import mails  # noqa: E402
from serve_test import ADMIN, AGENT, PASSWORDS, Desk, users  # noqa: E402

SECRET = "webhook Secret 4kT9"


def ingest(a, work, db, numbers, text):
    paths = []
    for n in numbers:
        path = os.path.join(work, "run-%d.txt" % n)
        with open(path, "w", encoding="utf-8") as f:
            f.write(mails.vary_report(text, n))
        paths.append(path)
    r = subprocess.run([a.tool, "ingest", "--db", db, *paths], capture_output=True, text=True,
                       timeout=120)
    check(r.returncode == 0, "ingest %s" % numbers)


def header_count(page):
    m = re.search(r'<span class="alerts">(\d+) open</span>', page)
    return int(m.group(1)) if m else 0


def listener(a, work, refuse=0):
    certs = os.path.join(a.build, "tests", "certs")
    subprocess.run(["/bin/bash", os.path.join(a.source, "scripts/standins/make_certs.sh"), certs],
                   check=True)
    secret = os.path.join(work, "hook-secret")
    with open(secret, "w") as f:
        f.write(SECRET)
    ready, log = os.path.join(work, "hook-ready"), os.path.join(work, "hook-log")
    p = subprocess.Popen(["/usr/bin/python3", os.path.join(a.source, "scripts/standins/webhook_listener.py"),
                          "--port", "0", "--cert", os.path.join(certs, "server.pem"),
                          "--key", os.path.join(certs, "server.key"), "--secret-file", secret,
                          "--refuse", str(refuse), "--log", log, "--ready-file", ready,
                          "--lifetime", "240"])
    for _ in range(400):
        if os.path.exists(ready):
            break
        time.sleep(0.05)
    with open(ready) as f:
        port = int(f.read())
    return p, port, log, os.path.join(certs, "ca.pem")


def requests_of(log):
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--build", required=True)
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix="nt-alerts-desk-")
    db = os.path.join(work, "desk.sqlite")
    lossy = mails.lab_texts(a.source)[0]
    hook = None
    desk = None
    try:
        for user, role in ((ADMIN, "admin"), (AGENT, "agent")):
            check(users(a, db, "add", user, "--role", role, password=PASSWORDS[user] + "\n").returncode == 0,
                  "users add %s" % user)
        token = users(a, db, "token", ADMIN).stdout.strip().split()[-1]
        # Subscribers 0, 8, 16 share the lab's routers and servers host, where the lossy
        # report's loss starts.
        ingest(a, work, db, [0, 8], lossy)
        hook, port, hook_log, ca = listener(a, work)
        desk = Desk(a, work, db)
        _, admin = desk.login(ADMIN)
        _, agent = desk.login(AGENT)
        check(admin and agent, "both log in")
        page = desk.request("GET", "/alerts", cookie=agent).text
        check(header_count(page) == 0 and "No alert" in page, "two subscribers: no alert")

        # The webhook, set before the alert opens.
        csrf = desk.csrf(admin)
        r = desk.request("POST", "/settings", {"csrf": csrf, "webhook_url": "https://localhost:%d/hook" % port,
                                               "webhook_secret": SECRET, "ca_bundle": ca}, cookie=admin)
        check(r.status == 303, "an admin saves the webhook")
        settings = desk.request("GET", "/settings", cookie=admin).text
        check(SECRET not in settings and "A secret is set" in settings,
              "the settings show that a secret is set, not the secret")
        check(desk.request("GET", "/settings", cookie=agent).status == 403, "an agent sees no settings")

        ingest(a, work, db, [16], lossy)
        page = desk.request("GET", "/", cookie=agent).text
        check(header_count(page) == 1, "the third subscriber opens one alert: every page's header")
        listing = desk.request("GET", "/alerts", cookie=agent).text
        m = re.search(r'href="/alerts\?id=(\d+)"', listing)
        check(m is not None, "the Alerts page lists it")
        one = desk.request("GET", "/alerts?id=%s" % m.group(1), cookie=agent).text
        check("198.18.4.20" in one and "loss starts here" in one, "its page names the router and the cause")
        check(len(re.findall(r'href="/subscriber/\d+"', one)) == 3, "three subscribers, linked by number")
        check("user8@example.sk" in one and "user8@example.sk" not in "".join(re.findall(r'href="[^"]*"', one)),
              "their details in the page, none in a link")
        check("opened" in one and "Evidence" in one, "its evidence and history")
        check("/close" not in one, "an agent has no close form")

        for who, headers in (("session", {"Cookie": "nt_session=" + agent}),
                             ("token", {"Authorization": "Bearer " + token})):
            r = desk.request("GET", "/api/alerts", headers=headers)
            alerts = json.loads(r.text).get("alerts", []) if r.status == 200 else []
            check(len(alerts) == 1 and alerts[0]["router"] == "198.18.4.20" and alerts[0]["cause"] == "loss"
                  and alerts[0]["state"] == "open" and alerts[0]["subscribers"] == 3
                  and alerts[0]["first_run"] and alerts[0]["last_run"],
                  "/api/alerts by %s: router, cause, state, subscribers, first and last run" % who)

        # The desk's notifier sends it (it looks at the outbox every 10 s).
        deadline = time.time() + 60
        while time.time() < deadline and not any(x["status"] == 200 for x in requests_of(hook_log)):
            time.sleep(0.2)
        got = requests_of(hook_log)
        check(got and got[-1]["status"] == 200 and got[-1]["signed"], "the webhook got the alert, signed")
        if got:
            body = json.loads(got[-1]["body"])
            check(body["event"]["kind"] == "opened" and body["alert"]["router"] == "198.18.4.20",
                  "the webhook's body: the event and the alert")
            check(SECRET not in got[-1]["body"], "no secret in the body")

        alert_id = m.group(1)
        check(desk.request("POST", "/alerts/%s/close" % alert_id, {"csrf": desk.csrf(agent), "note": "x"},
                           cookie=agent).status == 403, "an agent cannot close it")
        csrf = desk.csrf(admin)
        check(desk.request("POST", "/alerts/%s/close" % alert_id, {"csrf": csrf, "note": " "},
                           cookie=admin).status == 400, "an admin closes it only with a note")
        r = desk.request("POST", "/alerts/%s/close" % alert_id, {"csrf": csrf, "note": "line card swapped"},
                         cookie=admin)
        check(r.status == 303, "an admin closes it with a note")
        one = desk.request("GET", "/alerts?id=%s" % alert_id, cookie=admin).text
        check("line card swapped" in one and "closed" in one, "the note and the close in its history")
        check(header_count(desk.request("GET", "/", cookie=agent).text) == 0, "the header's count goes")
        check(SECRET not in desk.log_text(), "no secret in the desk's log")
    finally:
        if desk:
            desk.stop()
        if hook:
            hook.terminate()
            hook.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)
    print("%d check(s) failed" % len(FAILURES) if FAILURES else "all checks passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
