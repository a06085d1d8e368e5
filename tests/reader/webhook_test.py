#!/usr/bin/python3
"""The live desk's webhook when its receiver is down, then up: serve fetching a
throwaway Dovecot (servers.py) every second, the webhook set by an admin on the
desk's settings form, the receiver the stand-in (scripts/standins/webhook_listener.py)
on a port where nothing listens at first.

  - the secret is never shown back: not on the settings page, in the API, the desk's
    log or the reasons kept for failed tries
  - K distinct subscribers' runs whose loss starts at one router open an alert; its
    notification meets a refused connection, is kept with its reason, and the desk
    answers its pages and API meanwhile
  - the receiver starts and answers 503 once, then accepts: the "opened" notification
    arrives exactly once, signed (the receiver checks the HMAC-SHA256 of each body
    under the shared secret), with the alert in it; the next event (a fourth
    subscriber) is the only other delivery

The retries wait the notifier's back-off (15 s, then 30 s, each tried on its next
look): about a minute. Exit status 77 where Dovecot cannot run here.

Usage: webhook_test.py --tool network-test-report --source DIR --build DIR
"""

import argparse
import datetime
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from checklist import FAILURES, check  # noqa: E402
import live_desk  # noqa: E402
import servers  # noqa: E402

SKIP = 77
K = 3
# Behind one access router whose loss the lab's lossy-access report starts at.
ROUTERS = live_desk.LAB_ROUTERS
# The notifier's back-off and looks (reader/serve/alert_notifier.h) bound the waits.
PATIENCE = 180


def outbox(db):
    return live_desk.rows(db, "SELECT o.attempts, o.delivered_at, o.last_error, e.kind FROM notify_outbox o "
                              "JOIN alert_event e ON e.event_id = o.event_id WHERE o.channel = 'webhook' "
                              "ORDER BY o.outbox_id")


def received(log):
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def test(a, work, top):
    certs = live_desk.certificates(a.source, a.build)
    password, login = live_desk.mailbox_login(work)
    secret = "hook-" + os.urandom(12).hex()  # the shared secret of this run only
    secret_file = os.path.join(work, "hook-secret")
    with open(secret_file, "w") as f:
        f.write(secret + "\n")
    os.chmod(secret_file, 0o600)
    port = servers.free_port()
    hook_log = os.path.join(work, "hook.log")
    lossy = open(os.path.join(a.source, "tests/reader/fixtures/lab/lossy-access/mail.eml"), "rb").read()
    with servers.Dovecot(servers.fresh_folder(top, "dovecot"), certs, password) as dove:
        db = os.path.join(work, "desk.sqlite")
        desk = live_desk.LiveDesk(a.tool, db, work, dove.url(host="127.0.0.1"), login,
                                  os.path.join(certs, "ca.pem"), every=1)
        listener = None
        try:
            if not check(not desk.problems and desk.log_in(), "the live desk runs; the admin logged in %s" %
                         desk.problems):
                return
            status, _ = desk.submit("/settings", "/settings", {
                "mail_to": "", "mail_from": "", "smtps_url": "", "login_file": "",
                "webhook_url": "https://localhost:%d/alerts" % port, "webhook_secret": secret,
                "ca_bundle": os.path.join(certs, "ca.pem")})
            _, page = desk.page("/settings")
            check(status in (200, 303) and "https://localhost:%d/alerts" % port in page and
                  "A secret is set" in page and secret not in page,
                  "the webhook set on the settings form; the page says a secret is set, never which (%s)" % status)

            line = live_desk.Arrivals(dove, ROUTERS, desk, db, PATIENCE)
            t = datetime.datetime.utcnow().replace(microsecond=0) - datetime.timedelta(hours=1)
            for n in range(K):
                check(line.arrive(lossy, n, t + datetime.timedelta(minutes=5 * n)), "subscriber %d's run stored" % n)
            opened = live_desk.wait_for(lambda: [x for x in desk.alerts() or [] if x["state"] == "open"], PATIENCE)
            check(len(opened) == 1 and opened[0]["router"] == ROUTERS["access"],
                  "the alert open at %s %s" % (ROUTERS["access"], opened))

            refused = live_desk.wait_for(lambda: [r for r in outbox(db) if r[0] >= 1 and r[2]], PATIENCE)
            why = refused[0][2] if refused else ""
            check(refused and refused[0][1] is None and "the webhook was not reached" in why and secret not in why,
                  "nothing listens: the notification kept, with its reason %r" % why)
            answers = [desk.get("/api/alerts")[0], desk.page("/alerts")[0], desk.page("/settings")[0]]
            check(answers == [200, 200, 200], "meanwhile the desk answers its API and pages %s" % answers)

            listener = subprocess.Popen(
                [sys.executable, os.path.join(a.source, "scripts/standins/webhook_listener.py"), "--port", str(port),
                 "--cert", os.path.join(certs, "server.pem"), "--key", os.path.join(certs, "server.key"),
                 "--secret-file", secret_file, "--refuse", "1", "--log", hook_log, "--lifetime", "600"])
            delivered = live_desk.wait_for(lambda: [r for r in outbox(db) if r[1]], PATIENCE, 0.5)
            check(delivered, "the receiver up, refusing once: the notification delivered %s" % outbox(db))
            # The next event is sent after it: once it is delivered, nothing more of the
            # first can follow.
            check(line.arrive(lossy, K, t + datetime.timedelta(minutes=5 * K)), "a fourth subscriber's run stored")
            both = live_desk.wait_for(lambda: [r for r in outbox(db) if r[1]][1:], PATIENCE, 0.5)
            check(both, "the update delivered too %s" % outbox(db))

            got = received(hook_log)
            kinds = [(r["status"], json.loads(r["body"])["event"]["kind"]) for r in got]
            check(kinds == [(503, "opened"), (200, "opened"), (200, "updated")],
                  "the receiver got: the opening refused once, accepted once; the update %s" % kinds)
            check(all(r["signed"] and r["content_type"].startswith("application/json") for r in got),
                  "every body signed: its HMAC-SHA256 under the shared secret in X-NetworkTest-Signature")
            body = json.loads(got[1]["body"]) if len(got) > 1 else {}
            alert = body.get("alert", {})
            check(alert.get("router") == ROUTERS["access"] and alert.get("cause") == "loss" and
                  alert.get("subscribers") == K, "the notification carries the alert %s" % alert)
            _, api = desk.get("/api/alerts")
            check(all(secret not in x for x in (api.decode("utf-8", "replace"), desk.page("/alerts")[1],
                                                 json.dumps(got), str(outbox(db)))),
                  "the secret is in no answer, page, delivery or kept reason")
        finally:
            if listener:
                listener.terminate()
                listener.wait(30)
            desk.close()
        out = desk.output()
        check(secret not in out and password not in out, "the secret and the login are in no line the desk wrote")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("tool", "source", "build"):
        p.add_argument("--" + name, required=True)
    a = p.parse_args()
    a.build = os.path.abspath(a.build)
    why = servers.Dovecot.available()
    if why:
        print("SKIPPED: %s" % why)
        return SKIP
    top, work = live_desk.scratch(a.build, "webhook")
    try:
        test(a, work, top)
    finally:
        shutil.rmtree(top, ignore_errors=True)
        if not FAILURES:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("the desk's files stay in %s" % work)
    print("webhook: %d check(s) failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
