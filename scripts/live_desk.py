#!/usr/bin/python3
"""The live desk for support staff to watch (scripts/desk.sh --live starts it): a
throwaway Dovecot on loopback, the desk fetching its inbox every few seconds, and the
lab's reports arriving in it one by one as several subscribers would send them. Four
of them sit behind one access router that loses a share of what it forwards, so an
alert opens on the Alerts page once the third of them has reported; the others' lines
are clean, behind other routers. Ctrl-C stops the desk and the mailbox.

Usage: live_desk.py --tool network-test-report --source DIR --folder DIR --db TARGET
                    [--listen HOST:PORT] [--every SECONDS]
"""

import argparse
import datetime
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "reader"))
import mails  # noqa: E402
import servers  # noqa: E402

# Who reports, one by one, and over which line of the lab: four subscribers behind
# access router 198.18.2.1, where the lossy-access line's loss starts, and three with
# a clean line behind routers of their own.
ARRIVALS = ["clean-line", "lossy-access", "clean-line", "lossy-access", "clean-line",
            "lossy-access", "lossy-access"]
LOSSY_ROUTER = "198.18.2.1"


def arrival(fixtures, people, k, line, start):
    """The k-th arrival's mail, as its subscriber's program would have sent it at
    start (a datetime); its subscriber."""
    who = dict(people[k], start=start.strftime("%Y-%m-%d %H:%M:%S.%f"))
    if line == "lossy-access":
        who["access"] = LOSSY_ROUTER
    with open(os.path.join(fixtures, line, "mail.eml"), "rb") as f:
        return mails.as_subscriber(f.read(), k, who=who), who


def interrupted(*_):
    raise KeyboardInterrupt  # a TERM ends it as Ctrl-C does: the desk and mailbox stopped


def say(text):
    print("live desk: " + text, flush=True)


def has_admin(tool, db):
    out = subprocess.run([tool, "users", "list", "--db", db], capture_output=True, text=True, check=True).stdout
    return any(line.split("\t")[1:3] == ["admin", "active"] for line in out.splitlines())


def first_admin(tool, db):
    """The store's first admin, its password asked on this terminal by the tool itself."""
    say("the store has no admin account yet; making one (the tool asks for its password)")
    name = input("live desk: the admin's name [admin]: ").strip() or "admin"
    if subprocess.run([tool, "users", "add", name, "--role", "admin", "--db", db]).returncode != 0:
        sys.exit(1)


def started(serve, log_path, patience=30):
    """Whether the desk started by serve says where it listens (and still runs): its own
    word, as another program may hold the port."""
    deadline = time.monotonic() + patience
    while serve.poll() is None and time.monotonic() < deadline:
        with open(log_path, errors="replace") as log:
            if "the desk is at http" in log.read():
                return True
        time.sleep(0.1)
    return False


def mailbox(source, folder):
    """A throwaway Dovecot in folder, its login file (USER:PASSWORD, owner-only) and CA."""
    certs = os.path.join(folder, "certs")
    subprocess.run(["/bin/bash", os.path.join(source, "scripts/standins/make_certs.sh"), certs],
                   check=True, capture_output=True)
    password = secrets.token_urlsafe(16)
    login = os.path.join(folder, "imap-login")
    with open(os.open(login, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write("%s:%s\n" % (servers.Dovecot.user, password))
    top = tempfile.mkdtemp(prefix="mailbox-", dir=folder)
    os.chmod(top, 0o755)  # Dovecot's login processes reach their sockets in there
    return servers.Dovecot(top, certs, password), login, os.path.join(certs, "ca.pem"), top


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--folder", required=True)
    p.add_argument("--db", required=True)
    p.add_argument("--listen", default="127.0.0.1:8080")
    p.add_argument("--every", type=int, default=5, help="the desk's --fetch-every")
    a = p.parse_args()
    why = servers.Dovecot.available()
    if why:
        sys.exit("live desk: no throwaway mailbox: " + why)
    if not has_admin(a.tool, a.db):
        first_admin(a.tool, a.db)
    if os.path.isfile(a.db):
        os.chmod(a.db, 0o600)

    signal.signal(signal.SIGTERM, interrupted)
    dove = serve = top = login = None
    try:
        dove, login, ca, top = mailbox(a.source, a.folder)
        url = dove.url(host="127.0.0.1")
        log_path = os.path.join(a.folder, "live-serve.log")
        with open(log_path, "wb") as log:
            serve = subprocess.Popen([a.tool, "serve", "--db", a.db, "--listen", a.listen, "--fetch", url,
                                      "--login-file", login, "--ca-bundle", ca, "--fetch-every", str(a.every)],
                                     stdout=log, stderr=log)
        if not started(serve, log_path):
            with open(log_path, errors="replace") as log:
                sys.exit("live desk: the desk did not start:\n" + "".join(log.readlines()[-3:]))
        say("open http://%s/ and log in; the desk fetches %s every %d s (its output: %s)"
            % (a.listen, url, a.every, log_path))
        fixtures = os.path.join(a.source, "tests/reader/fixtures/lab")
        people = mails.desk_subscribers(40)
        for k, line in enumerate(ARRIVALS):
            try:
                serve.wait(a.every + 2)
                sys.exit("live desk: the desk stopped (exit status %d); its output is in %s"
                         % (serve.returncode, log_path))
            except subprocess.TimeoutExpired:
                pass  # still serving: the next report arrives
            mail, who = arrival(fixtures, people, k, line, datetime.datetime.now())
            dove.deliver(mail)
            say("a report arrived from %s, behind access router %s (%s)"
                % (who["name"] or who["email"], who["access"],
                   "loss starts at that router" if line == "lossy-access" else "a clean line"))
        say("every report has arrived; once the desk has fetched them, the Alerts page shows an alert on %s."
            " Ctrl-C stops the desk"
            % LOSSY_ROUTER)
        serve.wait()
    except KeyboardInterrupt:
        pass
    finally:
        if serve is not None and serve.poll() is None:
            serve.terminate()
            serve.wait(30)
        if dove is not None:
            dove.close()
        if top is not None:
            shutil.rmtree(top, ignore_errors=True)
            os.unlink(login)
        say("stopped")


if __name__ == "__main__":
    main()
