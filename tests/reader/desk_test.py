#!/usr/bin/python3
"""The support desk's day on real servers (servers.py: Dovecot and PostgreSQL, each a
throwaway instance in a folder of the build tree with its sockets in a short folder
under /tmp, stopped and removed afterwards also on failure).

  fetch     the support mailbox (the mails the program sent through the SMTP stand-in,
            and mails without a report): fetch, fetch again (nothing new), a new mail,
            fetch (only it), a changed UIDVALIDITY, a refused login, an untrusted
            certificate, --move-to with MOVE and with COPY and a flag, the progress
            line on a terminal; the login never in an output or the store
  postgres  the same runs in SQLite and PostgreSQL give the same answers; two desks
            ingesting and fetching at once into one PostgreSQL store lose nothing and
            store nothing twice; a password in the URI is refused
  fleet     (when the tool has it) the fleet page in headless Chromium

Where a server's packages are missing the group says SKIPPED and why.

Usage: desk_test.py --tool network-test-report --source DIR --build DIR [--out DIR]
                    [--only GROUP,...]
"""

import argparse
import csv
import io
import json
import os
import pty
import re
import secrets
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import browser  # noqa: E402
from checklist import FAILURES, check  # noqa: E402
import mails  # noqa: E402
import servers  # noqa: E402


class Desk:
    def __init__(self, a, work):
        self.a = a
        self.work = work
        self.password = "pw-" + secrets.token_urlsafe(12)  # a throwaway login for this run only
        self.login = os.path.join(work, "login")
        with open(self.login, "w") as f:
            f.write("%s:%s\n" % (servers.Dovecot.user, self.password))
        os.chmod(self.login, 0o600)
        self.certs = os.path.join(a.build, "tests/certs")
        subprocess.run(["/bin/bash", os.path.join(a.source, "scripts/standins/make_certs.sh"), self.certs],
                       check=True, capture_output=True)

    def run(self, *args, env=None, timeout=300):
        p = subprocess.run([self.a.tool, *args], capture_output=True, timeout=timeout,
                           env=dict(os.environ, **(env or {})))
        out, err = p.stdout.decode("utf-8"), p.stderr.decode("utf-8")
        check(self.password not in out + err, "the login's password is in no output (%s)" % args[0])
        return p.returncode, out, err

    def fetch(self, url, db, *extra, login=None):
        return self.run("fetch", url, "--db", db, "--login-file", login or self.login,
                        "--ca-bundle", os.path.join(self.certs, "ca.pem"), *extra)


def runs_of(db):
    con = sqlite3.connect(db)
    try:
        return sorted(r[0] for r in con.execute("SELECT run_key FROM run"))
    finally:
        con.close()


def dump(db):
    con = sqlite3.connect(db)
    try:
        return "\n".join(con.iterdump())
    finally:
        con.close()


def summary(err):
    m = re.search(r"(\d+) of (\d+) new message\(s\) read \((\d+) in the mailbox\): (\d+) with a report, "
                  r"(\d+) skipped; (\d+) run\(s\): (\d+) stored, (\d+) stored already", err)
    return tuple(int(x) for x in m.groups()) if m else None


def test_fetch(d, top):
    why = servers.Dovecot.available()
    if why:
        print("SKIPPED fetch: %s" % why)
        return
    work = d.work
    reports = mails.report_mails(d.a.source)
    others = mails.without_report()
    with servers.Dovecot(servers.fresh_folder(top, "dovecot"), d.certs, d.password) as dove:
        for m in reports + others:
            dove.deliver(m)
        db = os.path.join(work, "desk.sqlite")
        url = dove.url()

        # What the same mails give when saved by hand and ingested.
        saved = os.path.join(work, "saved")
        os.makedirs(saved)
        for k, m in enumerate(reports):
            open(os.path.join(saved, "%d.eml" % k), "wb").write(m)
        by_hand = os.path.join(work, "by-hand.sqlite")
        d.run("ingest", saved, "--db", by_hand)

        code, out, err = d.fetch(url, db)
        n = len(reports) + len(others)
        check(code == 0 and summary(err) == (n, n, n, len(reports), len(others), len(reports), len(reports), 0),
              "fetch: every message read, the reports' runs stored (%s)" % err.strip()[-300:])
        check(runs_of(db) == runs_of(by_hand), "fetch: the same runs as the mails saved by hand and ingested")
        skipped = out.splitlines()
        check(len(skipped) == len(others) and all(line.startswith("skipped UID ") for line in skipped),
              "fetch: each message without a report listed %s" % skipped)
        check(any('from "Ján Kováč <jan.kovac@example.sk>", subject "Otázka \\x1b[2J<U+202E>knil"' in line
                  for line in skipped),
              "fetch: sender and subject decoded, their control characters shown, not acted upon")
        check(any("the message has no attachment TEST_OUTPUT.txt" in line and "Faktura" in line for line in skipped)
              and any("its TEST_OUTPUT.txt holds no run" in line for line in skipped),
              "fetch: each skip with its reason")
        check(len(dove.messages()) == n, "fetch: no message deleted")
        before = dump(db)

        code, out, err = d.fetch(url, db)
        check(code == 0 and summary(err) == (0, 0, n, 0, 0, 0, 0, 0) and out == "",
              "fetch again: nothing new (%s)" % err.strip()[-200:])
        check(dump(db) == before, "fetch again: the store is the same")

        dove.deliver(mails.as_subscriber(reports[1], 1))
        code, out, err = d.fetch(url, db)
        check(code == 0 and summary(err) == (1, 1, n + 1, 1, 0, 1, 1, 0),
              "a new mail: fetch reads only it (%s)" % err.strip()[-200:])
        runs = len(runs_of(db))

        dove.new_uidvalidity()
        code, out, err = d.fetch(url, db)
        check(code == 0 and "the mailbox's UIDVALIDITY changed from" in err and
              summary(err) == (n + 1, n + 1, n + 1, len(reports) + 1, len(others), len(reports) + 1, 0,
                               len(reports) + 1),
              "a changed UIDVALIDITY: every message read again, no run stored twice (%s)" % err.strip()[-300:])
        check(len(runs_of(db)) == runs, "a changed UIDVALIDITY: %d runs, as before" % runs)

        # A mailbox that is not there is named as such, in plain words.
        kept = dump(db)
        code, out, err = d.fetch(dove.url("Došlé"), db)
        check(code == 1 and 'the server has no mailbox "Došlé"' in err and "Quote command" not in err and
              dump(db) == kept, "a mailbox that is not there: named as such, exit 1 (%s)" % err.strip()[-200:])

        # A refused login, a login in the address, certificates nobody here trusts.
        wrong = os.path.join(work, "wrong-login")
        open(wrong, "w").write("%s:not-%s\n" % (servers.Dovecot.user, d.password))
        os.chmod(wrong, 0o600)
        before = dump(db)
        code, out, err = d.fetch(url, db, login=wrong)
        check(code == 1 and "the server refused the login" in err and "not-" + d.password not in err,
              "a refused login: exit 1, said, the login not shown (%s)" % err.strip()[-200:])
        code, _, err = d.run("fetch", url.replace("imaps://", "imaps://desk:%s@" % d.password), "--db", db,
                             "--login-file", d.login)
        check(code == 2 and "never on the command line" in err, "a login in the address: refused, exit 2")
        code, _, err = d.run("fetch", url, "--db", db, "--login-file", d.login,
                             "--ca-bundle", os.path.join(d.certs, "otherca.pem"))
        check(code == 1 and "certificate cannot be trusted" in err,
              "a certificate of a CA not given: exit 1 (%s)" % err.strip()[-200:])
        code, _, err = d.run("fetch", url, "--db", db, "--login-file", d.login)
        check(code == 1 and "certificate cannot be trusted" in err,
              "the throwaway CA is no system CA: exit 1 (%s)" % err.strip()[-200:])
        check(dump(db) == before, "nothing stored by the failed fetches")
        env_login = {"NT_DESK_LOGIN": "%s:%s" % (servers.Dovecot.user, d.password)}
        code, _, err = d.run("fetch", url, "--db", db, "--login-env", "NT_DESK_LOGIN",
                             "--ca-bundle", os.path.join(d.certs, "ca.pem"), env=env_login)
        check(code == 0 and summary(err)[0] == 0, "the login from an environment variable (%s)" % err.strip()[-200:])
        with open(db, "rb") as f:
            check(d.password.encode() not in f.read(), "the login is nowhere in the store's file")

        # A person at the desk sees the progress; a pipe does not.
        dove.deliver(mails.as_subscriber(reports[2], 2))
        shown = fetch_on_terminal(d, url, db)
        check(re.search(r"\rfetch: 1/1 message\(s\) read, 1 run\(s\) stored", shown) is not None,
              "on a terminal: the progress line %r" % shown[-200:])
        dove.deliver(mails.as_subscriber(reports[3], 3))
        code, _, err = d.fetch(url, db)
        check(code == 0 and "fetch: " not in err and summary(err)[6] == 1, "not on a terminal: no progress line")

        # The messages kept as files: the runs name them, and a run's page is made
        # from one.
        kept = os.path.join(work, "kept", "mail")
        db2 = os.path.join(work, "kept.sqlite")
        old = os.umask(0o002)  # a umask that would let the group and others read
        try:
            code, _, err = d.fetch(url, db2, "--save-to", kept)
        finally:
            os.umask(old)
        files = sorted(os.listdir(kept)) if os.path.isdir(kept) else []
        check(code == 0 and len(files) == summary(err)[3] and all(f.endswith(".eml") for f in files),
              "--save-to: each message with a report kept as a file %s" % files[:3])
        modes = sorted({oct(os.stat(os.path.join(kept, f)).st_mode & 0o777) for f in files})
        folders = [oct(os.stat(f).st_mode & 0o777) for f in (os.path.dirname(kept), kept, db2)]
        check(files and modes == ["0o600"] and folders == ["0o700", "0o700", "0o600"],
              "--save-to: the mails 0600, the folders made 0700, the store 0600 (%s, %s)" % (modes, folders))
        con = sqlite3.connect(db2)
        sources = [r[0] for r in con.execute("SELECT source_path FROM run")]
        con.close()
        check(sources and all(src.startswith(os.path.join(kept, "")) and src.endswith(".eml [TEST_OUTPUT.txt]")
                              for src in sources), "--save-to: the runs name the kept files %s" % sources[:1])
        page = os.path.join(work, "run.html")
        if files:
            code, out, _ = d.run("--html", page, os.path.join(kept, files[0]))
            check(code == 0 and os.path.getsize(page) > 10000, "one run's page from a kept message")
            con = sqlite3.connect(db2)
            key, uid = con.execute("SELECT run_key, mail_uid FROM run WHERE mail_file = ?",
                                   (os.path.join(kept, files[0]),)).fetchone()
            con.close()
            stored = os.path.join(work, "stored-run.html")
            code, _, err = d.run("page", key, "--db", db2, "--html", stored)
            check(code == 0 and "from message UID %d of %s" % (uid, url.rstrip("/")) in err and
                  os.path.join(kept, files[0]) in err and open(stored, "rb").read() == open(page, "rb").read(),
                  "page: the kept message's run from the store, the same page, with its mail named (%s)"
                  % err.strip())
        before = sorted(os.listdir(kept)) if os.path.isdir(kept) else []
        dove.new_uidvalidity()
        code, _, err = d.fetch(url, db2, "--save-to", kept)
        check(code == 0 and len(os.listdir(kept)) == 2 * len(before),
              "--save-to after a new UIDVALIDITY: new files beside the old, none overwritten")

    test_move(d, top, reports, others)


def fetch_on_terminal(d, url, db):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(d.a.tool, [d.a.tool, "fetch", url, "--db", db, "--login-file", d.login,
                            "--ca-bundle", os.path.join(d.certs, "ca.pem")])
    shown = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.waitpid(pid, 0)
    return shown.decode("utf-8", "replace")


def test_move(d, top, reports, others):
    """--move-to: processed messages go to the folder, the ones without a report stay;
    with MOVE where the server offers it, else COPY and the \\Deleted flag."""
    for label, capabilities in (("MOVE", None), ("COPY and a flag", "IMAP4rev1 SASL-IR LITERAL+ UIDPLUS")):
        with servers.Dovecot(servers.fresh_folder(top, "dovecot-move"), d.certs, d.password,
                             capabilities=capabilities) as dove:
            for m in reports + others:
                dove.deliver(m)
            db = os.path.join(d.work, "move-%d.sqlite" % len(label))
            code, _, err = d.fetch(dove.url(), db, "--move-to", "Hotové")
            check(code == 1 and 'there is no folder "Hotové" to move to: make it on the server first' in err and
                  "Quote command" not in err and not runs_of(db),
                  "%s: a folder that is not there: named as such, exit 1 before anything is stored (%s)"
                  % (label, err.strip()[-200:]))
            dove.make_folder(mails_folder("Hotové"))
            code, out, err = d.fetch(dove.url(), db, "--move-to", "Hotové")
            check(code == 0 and '%d moved to "Hotové"' % len(reports) in err,
                  "%s: the processed messages moved (%s)" % (label, err.strip()[-200:]))
            moved = dove.messages(mails_folder("Hotové"))
            check(len(moved) == len(reports), "%s: the folder holds them (%d)" % (label, len(moved)))
            flags = dove.flags()
            if capabilities:
                check(len(dove.messages()) == len(reports) + len(others) and
                      sorted("T" in f for f in flags.values()).count(True) == len(reports),
                      "%s: the originals stay, flagged \\Deleted, nothing expunged %s" % (label, flags))
            else:
                check(len(dove.messages()) == len(others), "%s: the ones without a report stay" % label)
            code, _, err = d.fetch(dove.url(), db, "--move-to", "Hotové")
            check(code == 0 and summary(err)[0] == 0, "%s: fetch again reads nothing" % label)


def mails_folder(name):
    """A folder's name as Dovecot keeps it in a Maildir (modified UTF-7)."""
    return name.encode("utf-7").decode().replace("+", "&").replace("/", ",")


def counts(err):
    m = re.search(r"(\d+) stored, (\d+) stored already", err)
    return (int(m.group(1)), int(m.group(2))) if m else None


def test_postgres(d, top):
    """SQLite and PostgreSQL give the same answers; two desks at once into one
    PostgreSQL store lose nothing and store nothing twice."""
    why = servers.Postgres.available()
    if why:
        print("SKIPPED postgres: %s" % why)
        return
    work = d.work
    folder = os.path.join(work, "pg-runs")
    mails.write_runs(folder, 0, 200, per_file=50, days=10)
    with servers.Postgres(servers.fresh_folder(top, "postgres")) as pg:
        code, _, err = d.run("hops", "--db", pg.uri("postgres").replace("user=nt", "user=nt&password=" + d.password))
        check(code == 1 and "holds a password" in err, "a password in the URI: refused (%s)" % err.strip()[-200:])
        # libpq's messages of several lines (a hint below the fault) are one line, in plain
        # words, never a "\x0a"; a database that is not there is named.
        for uri, said in (("postgresql://nt@127.0.0.1:%d/support" % servers.free_port(),
                           "Connection refused; Is the server running on that host"),
                          (pg.uri("missing"), 'database "missing" does not exist')):
            code, out, err = d.run("hops", "--db", uri)
            check(code == 1 and said in err and "\\x0a" not in err and err.count("\n") == 1,
                  "PostgreSQL's message in one line (%s)" % err.strip()[-200:])

        lite = os.path.join(work, "same.sqlite")
        shared = pg.create("same")
        for db in (lite, shared):
            code, _, err = d.run("ingest", folder, "--db", db)
            check(code == 0 and counts(err) == (200, 0), "ingest into %s (%s)" % (db[:12], err.strip()[-200:]))
        test_find_and_page(d, lite, shared)
        for command in (["hops", "--json"], ["fleet", "--json"], ["fleet", "--csv", "--since", "2026-11-05"]):
            a = d.run(command[0], "--db", lite, *command[1:])
            b = d.run(command[0], "--db", shared, *command[1:])
            check(a[0] == b[0] == 0 and a[1] == b[1] and a[1],
                  "%s: the same answer from SQLite and PostgreSQL (%d lines)" % (" ".join(command), a[1].count("\n")))

        # Two desks ingest overlapping folders at once: 150 runs in both.
        both = pg.create("desks")
        mine, theirs = os.path.join(work, "desk-a"), os.path.join(work, "desk-b")
        mails.write_runs(mine, 1000, 300, per_file=15)
        mails.write_runs(theirs, 1150, 300, per_file=15)
        procs = [subprocess.Popen([d.a.tool, "ingest", f, "--db", both], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE) for f in (mine, theirs)]
        results = [(p.wait(300), p.stderr.read().decode()) for p in procs]
        stored = [counts(e) for _, e in results]
        check(all(c == 0 for c, _ in results) and None not in stored and
              sum(s[0] for s in stored) == 450 and sum(s[1] for s in stored) == 150,
              "two desks ingesting at once: 450 runs stored once, 150 found stored %s" % stored)
        check(pg.psql("desks", "SELECT COUNT(*), COUNT(DISTINCT run_key) FROM run").strip() == "450|450",
              "two desks ingesting at once: 450 runs in the store")
        test_two_fetches(d, top, pg)
        test_csv_copy(d, pg)


def test_find_and_page(d, lite, shared):
    """find and page give the same answers from SQLite and PostgreSQL; a key's
    beginning that many runs share is refused."""
    for text in ("USER17@example.sk", "700017", "user171@EXAMPLE.sk"):
        a = d.run("find", text, "--db", lite, "--json")
        b = d.run("find", text, "--db", shared, "--json")
        rows = [json.loads(l) for l in a[1].splitlines()]
        check(a[0] == b[0] == 0 and a[1] == b[1] and len(rows) == 1 and
              rows[0]["subscriber"] == text.lower().replace("700017", "user17@example.sk"),
              "find %s: the same subscriber from SQLite and PostgreSQL %s" % (text, a[1][:200]))
    key = json.loads(d.run("find", "700017", "--db", lite, "--json")[1])["run_key"]
    pages = []
    for k, db in enumerate((lite, shared)):
        page = os.path.join(d.work, "stored-%d.html" % k)
        code, _, err = d.run("page", key[:10], "--db", db, "--html", page)
        pages.append(open(page, "rb").read() if code == 0 else b"")
        code, _, err = d.run("page", key[:1], "--db", db, "--html", page)
        check(code == 2 and "more than one" in err, "page with a beginning many keys share: exit 2 (%s)" % err.strip())
    check(pages[0] and pages[0] == pages[1] and b"Raw records" in pages[0],
          "page: the same page from SQLite and PostgreSQL, its raw records in it")


def test_csv_copy(d, pg):
    """The runs' CSV loads into PostgreSQL with COPY ... CSV HEADER: every row has the
    header's cells, reports with and without the latency series alike."""
    fixtures = os.path.join(d.a.source, "tests/reader/fixtures")
    latency = os.path.join(d.a.source, "tests/probes/stages/fixtures/whole_run/report_with_latency.txt")
    code, out, err = d.run("--csv", fixtures, latency)
    path = os.path.join(d.work, "runs.csv")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(out)
    os.chmod(path, 0o644)  # the server reads it
    header = out.split("\r\n", 1)[0].split(",")
    pg.create("csv")
    pg.psql("csv", "CREATE TABLE runs (%s)" % ", ".join('"%s" TEXT' % c for c in header))
    try:
        pg.psql("csv", "COPY runs FROM '%s' WITH (FORMAT csv, HEADER true)" % path)
        loaded, why = pg.psql("csv", "SELECT COUNT(*), COUNT(up_added_ms), COUNT(*) FILTER (WHERE kind = 'run') "
                                     "FROM runs").strip(), ""
    except RuntimeError as e:
        loaded, why = "", str(e)[-200:]
    table = list(csv.reader(io.StringIO(out, newline="")))
    rows = len(table) - 1
    column = table[0].index("up_added_ms")
    measured = sum(1 for r in table[1:] if r[column])
    check(code == 0 and measured >= 1 and loaded.startswith("%d|%d|" % (rows, measured)),
          "COPY ... CSV HEADER takes the runs' CSV: %s rows (of %d), %d with the latency series %s"
          % (loaded, rows, measured, why))


def test_two_fetches(d, top, pg):
    if servers.Dovecot.available():
        return
    with servers.Dovecot(servers.fresh_folder(top, "dovecot-two"), d.certs, d.password) as dove:
        reports = mails.report_mails(d.a.source)
        for n in range(60):
            dove.deliver(mails.as_subscriber(reports[n % len(reports)], 5000 + n))
        db = pg.create("fetches")
        args = ["fetch", dove.url(), "--db", db, "--login-file", d.login,
                "--ca-bundle", os.path.join(d.certs, "ca.pem")]
        procs = [subprocess.Popen([d.a.tool, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                 for _ in range(2)]
        results = [(p.wait(300), p.stderr.read().decode()) for p in procs]
        stored = [summary(e) for _, e in results]
        check(all(c == 0 for c, _ in results) and None not in stored and sum(s[6] for s in stored) == 60,
              "two desks fetching one mailbox at once: 60 runs stored once %s" %
              [e.strip()[-160:] for _, e in results])
        check(pg.psql("fetches", "SELECT COUNT(*) FROM run").strip() == "60",
              "two desks fetching at once: 60 runs in the store")
        code, _, err = d.fetch(dove.url(), db)
        check(code == 0 and summary(err)[0] == 0, "after both: nothing new for either")


def test_fleet(d):
    """The fleet page of a month of lab runs in headless Chromium, and its tables as
    JSON and CSV."""
    work = d.work
    folder = os.path.join(work, "fleet-runs")
    mails.write_runs(folder, 0, 600, per_file=100, days=20)
    db = os.path.join(work, "fleet.sqlite")
    code, _, err = d.run("ingest", folder, "--db", db)
    check(code == 0 and counts(err) == (600, 0), "fleet: 600 lab runs stored (%s)" % err.strip()[-200:])
    page = os.path.join(work, "fleet.html")
    code, text, err = d.run("fleet", "--db", db, "--html", page)
    check(code == 0 and text.startswith("Fleet: 600 run(s) of 600 subscriber(s)"), "fleet: the text tables")
    check(re.search(r"^20 +198\.18\.3\.2 +198\.18\.4\.20 +60 +60 +300$", text, re.M) is not None,
          "fleet: the place where the lossy lines' loss starts, over the period")
    html = open(page, encoding="utf-8").read()
    check("<script" not in html and "https://" not in html and
          "http://" not in html.replace("http://www.w3.org/2000/svg", ""),
          "fleet: the page holds no script and no outside address")
    code, out, _ = d.run("fleet", "--db", db, "--json")
    rows = [json.loads(line) for line in out.splitlines()]
    tables = {}
    for r in rows:
        tables[r["table"]] = tables.get(r["table"], 0) + 1
    check(code == 0 and tables.get("loss_starts") == 60 and tables.get("access_routers") == 9 and
          tables.get("worst_lines") == 25, "fleet --json: every table's rows %s" % tables)
    code, out, _ = d.run("fleet", "--db", db, "--csv", "--since", "2026-11-11")
    rows = list(csv.DictReader(io.StringIO(out)))
    check(code == 0 and {r["day"] for r in rows if r["table"] == "loss_starts"} ==
          {"2026-11-%02d" % k for k in range(11, 21)}, "fleet --csv --since: the days from then on")
    code, _, err = d.run("fleet", "--db", db, "--since", "21.11.2026")
    check(code == 2, "fleet --since with a date not as YYYY-MM-DD: exit 2")
    if not browser.available():
        print("SKIPPED fleet page in Chromium: chromium or chromedriver missing")
        return
    drv = browser.Driver()
    try:
        charts, bad = drv.load(page)
        check([c["kind"] for c in charts] == ["loss-starts", "access-rates"] and browser.charts_shown(charts),
              "fleet page: both charts shown with their marks %s" % charts)
        check(not bad, "fleet page: no script error or blocked fetch %s" % bad[:2])
        if d.a.out:
            shot = drv.shoot(os.path.join(d.a.out, "reader_fleet.png"))
            check(shot.startswith(b"\x89PNG"), "fleet page: a PNG in %s" % d.a.out)
    finally:
        drv.close()


def main():
    p = argparse.ArgumentParser()
    for name in ("tool", "source", "build"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--out")
    p.add_argument("--only", default="")
    a = p.parse_args()
    a.build = os.path.abspath(a.build)
    only = a.only.split(",") if a.only else ["fetch", "postgres", "fleet"]
    top = tempfile.mkdtemp(prefix="desk-", dir=os.path.join(a.build, "tests/reader"))
    os.chmod(top, 0o755)  # the servers' own users reach their folders through it
    work = os.path.join(top, "work")
    os.makedirs(work)
    try:
        d = Desk(a, work)
        if "fetch" in only:
            test_fetch(d, top)
        if "postgres" in only:
            test_postgres(d, top)
        if "fleet" in only:
            test_fleet(d)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
