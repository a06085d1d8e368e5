#!/usr/bin/python3
"""The live desk on real servers (servers.py: Dovecot and PostgreSQL, throwaway
instances in a folder of the build tree):

  fetch     serve --fetch takes each new mail into the store within a few turns of
            --fetch-every; a message without a report is kept for a person, its sender
            in no log line; Dovecot stopped: the fetch status says why and since when,
            the desk keeps answering; started again: the status clears and the mail that
            came meanwhile is stored; a refused login and an untrusted certificate are
            kept with their reason, the login in no status and no log line; SIGTERM
            ends the desk at once and lets the lease go
  postgres  two serve processes fetching one mailbox into one PostgreSQL store store
            each run once
  kill      a desk killed (SIGKILL) in the middle of a fetch leaves every batch whole
            (the mailbox's mark and the runs agree); started again, it waits for the
            dead one's lease and then stores the rest: nothing lost, nothing twice
  personal  prune and forget on SQLite and PostgreSQL remove exactly what they say,
            table by table, the saved mails with them, and each writes the audit; an
            admin's forget on the desk does the same, an agent's is refused; serve
            --keep-days prunes at its start

Where a server's packages are missing the group says SKIPPED and why. The waits have
deadlines, not expected durations: a turn that takes longer on a slow machine only
makes the test slower.

Usage: live_test.py --tool network-test-report --source DIR --build DIR [--only GROUP,...]
"""

import datetime
import os
import re
import secrets
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from checklist import check  # noqa: E402
import desk_harness as h  # noqa: E402
from live_desk import wait_for  # noqa: E402
import mails  # noqa: E402
import servers  # noqa: E402

EVERY = "1"  # --fetch-every in these tests: a turn a second

# Every table made of runs, and the other tables that hold a subscriber's data.
RUN_TABLES = ["hop", "throughput", "stage_failure", "verdict", "name_word", "run_mark"]
TABLES = ["run"] + RUN_TABLES + ["alert_subscriber", "skipped_message"]


class Sqlite:
    def __init__(self, path):
        self.target = path

    def rows(self, sql):
        if not os.path.exists(self.target):
            return []
        con = sqlite3.connect(self.target, timeout=30)
        try:
            return [tuple(r) for r in con.execute(sql)]
        except sqlite3.OperationalError:
            return []  # not made yet
        finally:
            con.close()


class Pg:
    def __init__(self, pg, db):
        self.pg, self.db = pg, db
        self.target = pg.create(db)

    def rows(self, sql):
        try:
            out = self.pg.psql(self.db, sql)
        except RuntimeError:
            return []  # not made yet
        return [tuple(int(x) if re.fullmatch(r"-?\d+", x) else x for x in line.split("|"))
                for line in out.splitlines() if line]


def value(store, sql, default=0):
    rows = store.rows(sql)
    return rows[0][0] if rows and rows[0][0] not in ("", None) else default


def runs(store):
    return value(store, "SELECT COUNT(*) FROM run")


def status(store):
    """The mailbox's fetch status as a dict; {} when there is none."""
    rows = store.rows("SELECT tried_at, reason, failures, failing_since, worked_at, next_try FROM fetch_status")
    if not rows:
        return {}
    names = ("tried_at", "reason", "failures", "failing_since", "worked_at", "next_try")
    return dict(zip(names, rows[0]))


class Serve:
    """A serve process with its log."""

    def __init__(self, t, store, *extra, name="desk", login=None, ca=True):
        self.log = os.path.join(t.work, "%s-%s.log" % (name, secrets.token_hex(3)))
        self.err = open(self.log, "wb")
        args = [t.a.tool, "serve", "--db", store.target, "--listen", "127.0.0.1:0", *extra]
        if t.dove_url:
            args += ["--fetch", t.dove_url, "--login-file", login or t.login, "--fetch-every", EVERY]
            if ca:
                args += ["--ca-bundle", os.path.join(t.certs, "ca.pem")]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=self.err)
        self.port = h.said_port(self.proc, self.text)
        if not check(self.port is not None, "%s: serve starts and says where it listens" % name):
            print(self.text()[-2000:])
            raise SystemExit(1)

    def text(self):
        with open(self.log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def request(self, method, path, form=None, cookie=None):
        return h.form_request(self.port, method, path, form, cookie)

    def stop(self, sig=signal.SIGTERM):
        code = h.stop_child(self.proc, sig)
        self.err.close()
        return code


def add_agent(t, store):
    r = subprocess.run([t.a.tool, "users", "add", "ana", "--role", "agent", "--db", store.target],
                       input="a long password ana\n", capture_output=True, text=True)
    check(r.returncode == 0, "users add ana (%s)" % r.stderr.strip()[-200:])


def inbox(desk):
    """The Inbox as the agent ana sees it."""
    cookie = h.session_of(desk.request("POST", "/login", {"user": "ana", "password": "a long password ana"}))
    if not cookie:
        return ""
    return desk.request("GET", "/", cookie=cookie).text


class Tests:
    def __init__(self, a, work):
        self.a = a
        self.work = work
        self.password = "pw-" + secrets.token_urlsafe(12)  # a throwaway login for this run only
        self.login = self.login_file("login", self.password)
        self.certs = os.path.join(a.build, "tests/certs")
        subprocess.run(["/bin/bash", os.path.join(a.source, "scripts/standins/make_certs.sh"), self.certs],
                       check=True, capture_output=True)
        self.reports = mails.report_mails(a.source)
        self.dove_url = None

    def login_file(self, name, password):
        path = os.path.join(self.work, name)
        with open(path, "w") as f:
            f.write("%s:%s\n" % (servers.Dovecot.user, password))
        os.chmod(path, 0o600)
        return path

    def mail(self, n):
        return mails.as_subscriber(self.reports[n % len(self.reports)], n)

    def secret_nowhere(self, texts, what):
        return check(all(self.password not in t for t in texts), "%s: the login's password in none of it" % what)


def test_fetch(t, top):
    why = servers.Dovecot.available()
    if why:
        print("SKIPPED fetch: %s" % why)
        return
    with servers.Dovecot(servers.fresh_folder(top, "dovecot"), t.certs, t.password) as dove:
        for n in range(3):
            dove.deliver(t.mail(n))
        t.dove_url = dove.url()
        store = Sqlite(os.path.join(t.work, "live.sqlite"))
        add_agent(t, store)
        desk = Serve(t, store)
        check(wait_for(lambda: runs(store) == 3, 30), "serve --fetch: the mailbox's three runs stored")
        check("fetching %s every 1 s (polling" % dove.url() in desk.text(),
              "serve --fetch: the log says it polls, and how often")

        # A new mail, and one without a report, while the desk runs.
        started = time.monotonic()
        dove.deliver(t.mail(3))
        question = mails.without_report()[0]
        dove.deliver(question)
        check(wait_for(lambda: runs(store) == 4, 30), "a new mail: its run stored while the desk runs")
        took = time.monotonic() - started
        print("        (the new mail was stored %.1f s after it arrived, --fetch-every %s)" % (took, EVERY))
        check(wait_for(lambda: value(store, "SELECT COUNT(*) FROM skipped_message") == 1, 30),
              "a mail without a report: kept for a person")
        s = status(store)
        check(s.get("failures") == 0 and s.get("worked_at") and not s.get("reason"),
              "the fetch status: worked, no reason %s" % s)
        check("jan.kovac@example.sk" not in desk.text() and "Otázka" not in desk.text(),
              "the skipped mail's sender and subject in no log line")

        # Dovecot stopped: the status says so, the desk answers; started: it recovers.
        dove.stop()
        failing = wait_for(lambda: status(store).get("failures", 0) >= 2, 60)
        s = status(store)
        check(failing and "the server cannot be reached: " in (s.get("reason") or "") and s.get("failing_since")
              and s.get("tried_at") and s["next_try"] > s["tried_at"],
              "Dovecot stopped: the status keeps the reason, since when, the next try %s" % s)
        check(re.search(r"fetch imaps://localhost:\d+/INBOX failed \(\d+ in a row\): .*tried again in \d+ s",
                        desk.text()), "Dovecot stopped: the log says so, with the next try")
        r = desk.request("GET", "/login")
        check(r.status == 200, "Dovecot stopped: the desk still answers (%d)" % r.status)
        page = inbox(desk)
        check("cannot be fetched:" in page and "the server cannot be reached: " in page and "Failing since" in page,
              "Dovecot stopped: the Inbox says so at its top, with the reason and since when")
        dove.deliver(t.mail(4))
        dove.start()
        check(wait_for(lambda: runs(store) == 5 and status(store).get("failures") == 0, 90),
              "Dovecot started again: the mail that came meanwhile stored, the status clear %s" % status(store))
        s = status(store)
        check(s.get("failing_since") in ("", None, 0) and not s.get("reason"), "recovered: no reason left %s" % s)
        page = inbox(desk)
        check("Inbox" in page and "cannot be fetched" not in page, "recovered: the Inbox shows no failure")
        check(value(store, "SELECT COUNT(*), COUNT(DISTINCT run_key) FROM run") == 5 and
              store.rows("SELECT COUNT(*), COUNT(DISTINCT run_key) FROM run")[0] == (5, 5), "recovered: each run once")

        started = time.monotonic()
        code = desk.stop()
        check(code == 0 and time.monotonic() - started < 10, "SIGTERM: the desk ends soon, exit 0 (%s)" % code)
        check(not store.rows("SELECT holder FROM fetch_lease"), "SIGTERM: the lease let go")
        with open(store.target, "rb") as f:
            dump = f.read().decode("latin-1")
        t.secret_nowhere([desk.text(), dump], "serve --fetch's log and store")

        # A refused login and an untrusted certificate, each on a store of its own.
        wrong = t.login_file("wrong-login", "not-" + t.password)
        for label, kwargs, said in (("a refused login", {"login": wrong}, "the server refused the login"),
                                    ("an untrusted certificate", {"ca": False},
                                     "the server's certificate cannot be trusted")):
            other = Sqlite(os.path.join(t.work, "live-%d.sqlite" % len(label)))
            add_agent(t, other)
            desk = Serve(t, other, name=label.replace(" ", "-"), **kwargs)
            check(wait_for(lambda: status(other).get("failures", 0) >= 1, 30), "%s: a failed fetch kept" % label)
            s = status(other)
            check(said in (s.get("reason") or ""), "%s: the status says \"%s\" (%s)" % (label, said, s.get("reason")))
            check(said in desk.text(), "%s: so does the log" % label)
            check(desk.request("GET", "/login").status == 200, "%s: the desk answers" % label)
            page = inbox(desk)
            check(said in page.replace("&#39;", "'").replace("&#x27;", "'"), "%s: the Inbox says so" % label)
            desk.stop()
            texts = [desk.text(), str(s), page]
            check(all("not-" + t.password not in x and servers.Dovecot.user + ":" not in x for x in texts),
                  "%s: the login in neither the status nor the log" % label)
            t.secret_nowhere(texts, label)
        t.dove_url = None


def test_postgres(t, top, pg):
    if servers.Dovecot.available():
        print("SKIPPED postgres fetch: %s" % servers.Dovecot.available())
        return
    with servers.Dovecot(servers.fresh_folder(top, "dovecot-two"), t.certs, t.password) as dove:
        for n in range(60):
            dove.deliver(t.mail(100 + n))
        t.dove_url = dove.url()
        store = Pg(pg, "twodesks")
        desks = [Serve(t, store, name="desk-%d" % k) for k in range(2)]
        check(wait_for(lambda: runs(store) >= 60, 60), "two desks: the 60 runs stored")
        for n in range(10):
            dove.deliver(t.mail(200 + n))
        check(wait_for(lambda: runs(store) >= 70, 60), "two desks: 10 more while they run")
        time.sleep(3)  # a few more turns of both: nothing more may come
        check(store.rows("SELECT COUNT(*), COUNT(DISTINCT run_key) FROM run")[0] == (70, 70),
              "two desks on one PostgreSQL store: each of the 70 runs once")
        stored = [sum(int(x) for x in re.findall(r"(\d+) run\(s\) stored", d.text())) for d in desks]
        check(sum(stored) == 70, "two desks: the runs each says it stored add up to 70 %s" % stored)
        for d in desks:
            check(d.stop() == 0, "two desks: each ends at SIGTERM")
        t.dove_url = None


def test_kill(t, top, pg):
    if servers.Dovecot.available():
        print("SKIPPED kill: %s" % servers.Dovecot.available())
        return
    total = 1500
    with servers.Dovecot(servers.fresh_folder(top, "dovecot-kill"), t.certs, t.password) as dove:
        for n in range(total):
            dove.deliver(t.mail(1000 + n))
        t.dove_url = dove.url()
        store = Pg(pg, "killed")
        desk = Serve(t, store, name="killed")
        midway = wait_for(lambda: 0 < runs(store) < total, 120, every=0.01)
        desk.stop(signal.SIGKILL)
        at_kill = runs(store)
        if not check(midway and at_kill < total, "SIGKILL in the middle of a fetch (%d of %d runs stored)"
                     % (at_kill, total)):
            return
        # Every batch whole: the mark and the runs agree (one run a mail, in UID order).
        mark = value(store, "SELECT last_uid FROM mailbox")
        check(value(store, "SELECT COUNT(*) FROM run WHERE mail_uid <= %d" % mark) == mark == at_kill and
              value(store, "SELECT COUNT(*) FROM run WHERE mail_uid > %d" % mark) == 0,
              "killed: the mark (%d) and the stored runs (%d) agree: no batch half stored" % (mark, at_kill))
        check(value(store, "SELECT COUNT(*) FROM run r WHERE (SELECT COUNT(*) FROM throughput x "
                           "WHERE x.run_id = r.run_id) <> 4") == 0, "killed: every stored run has all its rows")
        check(len(store.rows("SELECT holder FROM fetch_lease")) == 1, "killed: its lease is left to run out")
        started = time.monotonic()
        desk = Serve(t, store, name="restarted")
        check(wait_for(lambda: runs(store) == total, 240), "restarted: the rest stored (%d)" % runs(store))
        print("        (restarted: every run stored %.0f s later; the dead desk's lease lasts 60 s)"
              % (time.monotonic() - started))
        check(store.rows("SELECT COUNT(*), COUNT(DISTINCT run_key) FROM run")[0] == (total, total),
              "restarted: nothing lost, nothing twice")
        desk.stop()
        t.dove_url = None


def report_at(texts, n, day):
    return mails.vary_report(texts[n % 3], n, day)


def counts(store):
    return {table: value(store, "SELECT COUNT(*) FROM %s" % table) for table in TABLES}


def said_rows(out):
    """What prune or forget said it removed: runs, each table's rows, skipped, files."""
    m = re.search(r"removed (?:.*?: )?(\d+) run\(s\)(?: \(their rows: ([^)]*)\))?, (\d+) skipped message\(s\), "
                  r"(\d+) saved mail file\(s\)", out)
    if not m:
        return None
    rows = {"run": int(m.group(1)), "skipped_message": int(m.group(3))}
    for part in (m.group(2) or "").split(", "):
        if part:
            n, table = part.split(" ")
            rows[table] = int(n)
    return rows, int(m.group(4))


def fill_store(t, store, folder):
    """Subscribers 0..59: each a run 60 days ago and one 10 days ago (subscriber n's
    e-mail user{n}@example.sk); every run fetched and saved as a mail file."""
    texts = mails.lab_texts(t.a.source)
    today = datetime.date.today()
    reports = os.path.join(folder, "reports")
    saved = os.path.join(folder, "saved")
    os.makedirs(reports)
    os.makedirs(saved)
    for age in (60, 10):
        day = (today - datetime.timedelta(days=age)).isoformat()
        with open(os.path.join(reports, "%d.txt" % age), "w", encoding="utf-8") as f:
            for n in range(60):
                f.write(report_at(texts, n, day))
    r = subprocess.run([t.a.tool, "ingest", reports, "--db", store.target], capture_output=True, text=True)
    check(r.returncode == 0, "personal: 120 runs ingested (%s)" % r.stderr.strip()[-200:])
    # As fetch --save-to keeps them: a mail file each, named in the run.
    for run_id, in store.rows("SELECT run_id FROM run"):
        path = os.path.join(saved, "1-%d.eml" % run_id)
        with open(path, "w") as f:
            f.write("Subject: a report\n\n")
        sql = "UPDATE run SET mail_mailbox = 'imaps://localhost:993/INBOX', mail_uidvalidity = 1, " \
              "mail_uid = %d, mail_file = '%s' WHERE run_id = %d" % (run_id, path, run_id)
        if isinstance(store, Sqlite):
            con = sqlite3.connect(store.target)
            con.execute(sql)
            con.commit()
            con.close()
        else:
            store.pg.psql(store.db, sql)
    return saved


def tool(t, *args):
    r = subprocess.run([t.a.tool, *args], capture_output=True, text=True, timeout=300)
    return r.returncode, r.stdout, r.stderr


def removed_as_said(store, before, out, what):
    said = said_rows(out)
    after = counts(store)
    if not check(said is not None, "%s: says what it removed (%s)" % (what, out.strip()[-300:])):
        return None
    rows, files = said
    gone = {k: before[k] - after[k] for k in TABLES}
    check(all(gone[k] == rows.get(k, 0) for k in TABLES), "%s: each table lost what it says %s %s"
          % (what, gone, rows))
    for table in RUN_TABLES:
        check(value(store, "SELECT COUNT(*) FROM %s WHERE run_id NOT IN (SELECT run_id FROM run)" % table) == 0,
              "%s: no %s row of a removed run" % (what, table))
    return rows, files


def test_personal(t, store, label):
    folder = tempfile.mkdtemp(prefix="personal-", dir=t.work)
    saved = fill_store(t, store, folder)
    before = counts(store)
    check(before["run"] == 120 and before["hop"] > 0, "%s: 120 runs with their rows" % label)
    code, out, err = tool(t, "prune", "--db", store.target, "--keep-days", "30")
    said = removed_as_said(store, before, out, "%s prune --keep-days 30" % label)
    check(code == 0 and said and said[0]["run"] == 60 and said[1] == 60,
          "%s prune: the 60 runs of 60 days ago and their 60 mails removed (%s)" % (label, out.strip()))
    check(len(os.listdir(saved)) == 60, "%s prune: 60 saved mails left" % label)
    days = store.rows("SELECT DISTINCT substr(start_time, 1, 10) FROM run")
    check(len(days) == 1 and days[0][0] == (datetime.date.today() - datetime.timedelta(days=10)).isoformat(),
          "%s prune: only the runs of 10 days ago left %s" % (label, days))
    user = os.environ.get("USER") or subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
    audit = store.rows("SELECT account, action, object, client FROM audit WHERE action = 'prune'")
    check(len(audit) == 1 and audit[0][0] == user and audit[0][3] == "command line" and "60 run(s)" in audit[0][2],
          "%s prune: the audit row, the OS user's %s" % (label, audit))

    before = counts(store)
    code, out, err = tool(t, "forget", "--db", store.target, "--email", "USER7@example.sk")
    said = removed_as_said(store, before, out, "%s forget --email" % label)
    check(code == 0 and said and said[0]["run"] == 1 and said[1] == 1,
          "%s forget --email: the subscriber's run and mail removed (%s)" % (label, out.strip()))
    check(value(store, "SELECT COUNT(*) FROM run WHERE email_key = 'user7@example.sk'") == 0 and
          runs(store) == 59, "%s forget --email: that subscriber gone, the others stay" % label)
    before = counts(store)
    code, out, err = tool(t, "forget", "--db", store.target, "--subscriber-id", "700008")
    said = removed_as_said(store, before, out, "%s forget --subscriber-id" % label)
    check(code == 0 and said and said[0]["run"] == 1, "%s forget --subscriber-id (%s)" % (label, out.strip()))
    code, out, err = tool(t, "forget", "--db", store.target, "--email", "nobody@example.sk")
    check(code == 0 and "removed 0 run(s)" in out and "holds nothing of that subscriber" in err,
          "%s forget of nobody: says so" % label)
    audit = store.rows("SELECT object FROM audit WHERE action = 'forget subscriber'")
    check(len(audit) == 3 and all("user7" not in a[0] and "700008" not in a[0] for a in audit),
          "%s forget: an audit row each, naming nobody %s" % (label, audit))

    # An admin forgets a subscriber on the desk; an agent may not.
    for name, role in (("ada", "admin"), ("ben", "agent")):
        r = subprocess.run([t.a.tool, "users", "add", name, "--role", role, "--db", store.target],
                           input="a long password %s\n" % name, capture_output=True, text=True)
        check(r.returncode == 0, "%s: users add %s (%s)" % (label, name, r.stderr.strip()))
    desk = Serve(t, store, name="forget-desk")
    ref = value(store, "SELECT MIN(run_id) FROM run WHERE email_key = 'user9@example.sk'")
    for name in ("ben", "ada"):
        cookie = h.session_of(desk.request("POST", "/login", {"user": name, "password": "a long password %s" % name}))
        page = desk.request("GET", "/subscriber/%d" % ref, cookie=cookie)
        form = 'action="/subscriber/%d/forget"' % ref in page.text
        check(page.status == 200 and form == (name == "ada"),
              "%s: the subscriber's page has the form to remove them for an admin only (%s)" % (label, name))
        if name == "ben":
            page = desk.request("GET", "/", cookie=cookie)
        csrf = re.search(r'name="csrf" value="([0-9a-f]+)"', page.text)
        if name == "ada":  # a mark on each of the subscriber's runs, which goes with them
            for key, in store.rows("SELECT run_key FROM run WHERE email_key = 'user9@example.sk'"):
                r = desk.request("POST", "/run/%s/mark" % key, {"csrf": csrf.group(1), "note": "called back"},
                                 cookie=cookie)
                check(r.status == 303, "%s: the admin marks the subscriber's run handled (%d)" % (label, r.status))
        before = counts(store)
        r = desk.request("POST", "/subscriber/%d/forget" % ref, {"csrf": csrf.group(1) if csrf else ""},
                         cookie=cookie)
        if name == "ben":
            check(r.status == 403 and counts(store) == before, "%s: an agent's forget refused (%d)" % (label, r.status))
            continue
        check(r.status == 200 and "1 run(s)" in r.text and
              value(store, "SELECT COUNT(*) FROM run WHERE email_key = 'user9@example.sk'") == 0,
              "%s: an admin's forget on the desk removes the subscriber (%d)" % (label, r.status))
        body = r.text.split("data is removed</h1>", 1)[-1]
        said = removed_as_said(store, before, "removed " + re.sub(r"<[^>]+>", "", body),
                               "%s: the desk's forget" % label)
        check(said and said[0].get("run_mark") == 1, "%s: the desk's forget took the run's mark" % label)
        r = desk.request("POST", "/subscriber/%d/forget" % ref, {"csrf": csrf.group(1)}, cookie=cookie)
        check(r.status == 404, "%s: the same subscriber again: none (%d)" % (label, r.status))
    audit = store.rows("SELECT account, object FROM audit WHERE action = 'forget subscriber' AND account = 'ada'")
    check(len(audit) == 1 and audit[0][1].startswith("subscriber %d: 1 run(s)" % ref),
          "%s: the desk's forget in the audit under the admin's name %s" % (label, audit))
    desk.stop()
    check(all("user9@" not in x for x in (desk.text(),)), "%s: the subscriber in no log line" % label)


def test_keep_days(t, store):
    """serve --keep-days prunes when it starts (and then daily): the old runs go while the
    desk answers, audited under the desk's prune."""
    folder = tempfile.mkdtemp(prefix="keep-", dir=t.work)
    saved = fill_store(t, store, folder)
    desk = Serve(t, store, "--keep-days", "30", name="keep-days")
    check(wait_for(lambda: runs(store) == 60, 60), "serve --keep-days 30: the 60 old runs removed at the start")
    check(wait_for(lambda: len(os.listdir(saved)) == 60, 10), "serve --keep-days 30: their saved mails too")
    audit = wait_for(lambda: store.rows("SELECT client, object FROM audit WHERE action = 'prune'"), 10)
    check(len(audit) == 1 and audit[0][0] == "serve --keep-days 30" and "60 run(s)" in audit[0][1],
          "serve --keep-days: the prune audited %s" % audit)
    check(re.search(r"serve: prune: removed runs that started before .*: 60 run\(s\)", desk.text()),
          "serve --keep-days: the log says what went")
    check(desk.request("GET", "/login").status == 200, "serve --keep-days: the desk answers")
    check(desk.stop() == 0, "serve --keep-days: ends at SIGTERM")


def main():
    a = h.arguments(("only", "the groups to run, GROUP,..."))
    only = a.only.split(",") if a.only else ["fetch", "postgres", "kill", "personal"]
    with h.scratch(a, "live-") as top:
        work = os.path.join(top, "work")
        os.makedirs(work)
        t = Tests(a, work)
        if "fetch" in only:
            test_fetch(t, top)
        if "personal" in only:
            test_personal(t, Sqlite(os.path.join(work, "personal.sqlite")), "SQLite")
            test_keep_days(t, Sqlite(os.path.join(work, "keep.sqlite")))
        if {"postgres", "kill", "personal"} & set(only):
            why = servers.Postgres.available()
            if why:
                print("SKIPPED postgres, kill and personal on PostgreSQL: %s" % why)
            else:
                with servers.Postgres(servers.fresh_folder(top, "postgres")) as pg:
                    if "postgres" in only:
                        test_postgres(t, top, pg)
                    if "kill" in only:
                        test_kill(t, top, pg)
                    if "personal" in only:
                        test_personal(t, Pg(pg, "personal"), "PostgreSQL")
    return h.outcome()


if __name__ == "__main__":
    sys.exit(main())
