#!/usr/bin/python3
"""The support desk's day on real servers (servers.py: Dovecot and PostgreSQL, each a
throwaway instance in a folder of the build tree with its sockets in a short folder
under /tmp, stopped and removed afterwards also on failure).

  fetch     the support mailbox (the mails the program sent through the SMTP stand-in,
            and mails without a report): fetch, fetch again (nothing new), a new mail,
            fetch (only it), a changed UIDVALIDITY, a refused login, an untrusted
            certificate, --move-to with MOVE and with COPY and a flag, the progress
            line on a terminal; the login never in an output or the store; a week's
            mails (forwarded, renamed, two reports, questions, too large), the
            messages that need a person kept and shown until handled, --save-to
            beside a file of the same name (on SQLite here, on PostgreSQL in postgres)
  postgres  the same runs in SQLite and PostgreSQL give the same answers; two desks
            ingesting and fetching at once into one PostgreSQL store lose nothing and
            store nothing twice; a password in the URI is refused
  fleet     (when the tool has it) the fleet page in headless Chromium

Where a server's packages are missing the group says SKIPPED and why.

Usage: desk_test.py --tool network-test-report --source DIR --build DIR [--out DIR]
                    [--only GROUP,...]
"""

import csv
import email.mime.text
import io
import json
import os
import pty
import re
import secrets
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import browser  # noqa: E402
import desk_harness as h  # noqa: E402
from checklist import check  # noqa: E402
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

    def run(self, *args, env=None, timeout=300, cwd=None):
        p = subprocess.run([self.a.tool, *args], capture_output=True, timeout=timeout,
                           env=dict(os.environ, **(env or {})), cwd=cwd)
        out, err = p.stdout.decode("utf-8"), p.stderr.decode("utf-8")
        check(self.password not in out + err, "the login's password is in no output (%s)" % args[0])
        return p.returncode, out, err

    def fetch(self, url, db, *extra, login=None, cwd=None):
        return self.run("fetch", url, "--db", db, "--login-file", login or self.login,
                        "--ca-bundle", os.path.join(self.certs, "ca.pem"), *extra, cwd=cwd)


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
    test_mailbox_week(d, top, SqliteStores(work))


class SqliteStores:
    """Stores of one engine for a test: made by name, asked with SQL."""
    label = "SQLite"

    def __init__(self, work):
        self.work = work

    def target(self, name):
        return os.path.join(self.work, name + ".sqlite")

    def rows(self, target, sql):
        con = sqlite3.connect(target)
        try:
            return [tuple("" if v is None else str(v) for v in r) for r in con.execute(sql)]
        finally:
            con.close()


class PostgresStores:
    label = "PostgreSQL"

    def __init__(self, pg):
        self.pg = pg

    def target(self, name):
        return self.pg.create(name)

    def rows(self, target, sql):
        db = target.split("///")[1].split("?")[0]
        return [tuple(line.split("|")) for line in self.pg.psql(db, sql).splitlines() if line]


def test_mailbox_week(d, top, stores):
    """What support staff met in a week of the real mailbox, on one engine: every report
    of every mail stored (forwarded, renamed, two in one), each message that needs a
    person listed, left unread, kept in the store and shown until marked handled, or
    moved unread to a folder of its own; a mail too large named by its real header;
    --save-to never naming a file it did not write."""
    if servers.Dovecot.available():
        return
    label = stores.label
    reports = mails.report_mails(d.a.source)
    week = mails.mailbox_week(reports[0], 9000)
    with servers.Dovecot(servers.fresh_folder(top, "dovecot-week"), d.certs, d.password) as dove:
        for _, m, _ in week:
            dove.deliver(m)
        dove.deliver(mails.oversized())
        dove.make_folder(mails_folder("Hotové"))
        db = stores.target("week")
        url = dove.url()
        code, out, err = d.fetch(url, db, "--move-to", "Hotové")
        ids = sorted(i for _, _, carried in week for i in carried)
        sources = dict(stores.rows(db, "SELECT subscriber_id, source_path FROM run"))
        check(code == 0 and sorted(sources) == ids,
              "%s week: every report of every mail stored, each once %s (%s)" % (label, sorted(sources), err[-300:]))
        check(sources.get("709001", "").endswith("[TEST_OUTPUT (1).txt]") and
              sources.get("709002", "").endswith("[TEST_OUTPUT.txt]") and
              sources.get("709004", "").endswith("[TEST_OUTPUT (2).txt]"),
              "%s week: each run names the attachment it came from %s" % (label, sources))
        lines = out.splitlines()
        wanted = [('from "Mária Nová <maria@example.sk>", subject "Kedy príde technik?": the message has no '
                   'attachment TEST_OUTPUT.txt'),
                  ('subject "Test a jeden pokazeny": its TEST_OUTPUT (2).txt holds no run; the 1 run(s) of '
                   'its other report(s) are stored'),
                  'subject "Test v zipe": the attachment TEST_OUTPUT.zip is not read',
                  'from "Peter Veľký <peter@example.sk>", subject "Zmluva naskenovaná": the message is 65 MB, '
                  'larger than the 64 MB a report e-mail can be, so only its header was read']
        for w in wanted:
            check(sum(w in line for line in lines) == 1, "%s week: listed once: %s %s" % (label, w[:70], lines))
        check(len(lines) == len(wanted), "%s week: nothing else skipped %s" % (label, lines))
        check('4 moved to "Hotové"' in err, "%s week: the four mails read whole moved (%s)" % (label, err[-300:]))
        inbox = dove.subjects()
        check(sorted(inbox) == sorted(["Test a jeden pokazeny", "Kedy príde technik?", "Test v zipe",
                                       "Zmluva naskenovaná"]) and not any(inbox.values()),
              "%s week: the messages that need a person stay in the inbox, unread %s" % (label, inbox))
        done_flags = dove.subjects(mails_folder("Hotové"))
        check(len(done_flags) == 4 and all(done_flags.values()),
              "%s week: the mails read whole are marked read" % label)

        code, out, err = d.fetch(url, db, "--move-to", "Hotové")
        check(code == 0 and summary(err)[0] == 0 and out == "" and "4 skipped message(s) wait for a person" in err,
              "%s week: fetch again reads nothing new and says four wait (%s)" % (label, err[-300:]))
        check(not any(dove.subjects().values()), "%s week: still unread after the second fetch" % label)
        code, out, err = d.run("fetch", "--skipped", "--db", db)
        listed = out.splitlines()
        check(code == 0 and len(listed) == 4 and
              any('from "Mária Nová <maria@example.sk>", subject "Kedy príde technik?", '
                  'sent "Sun, 03 Jan 2027 08:15:00 +0100": the message has no attachment' in line for line in listed),
              "%s week: fetch --skipped lists the four with sender, subject, date and why %s" % (label, listed))
        uid = re.search(r"^UID (\d+) .*Kedy príde", out, re.M)
        check(uid is not None, "%s week: the listing names the UID" % label)
        if uid:
            code, out, err = d.run("fetch", "--handled", uid.group(1), "--db", db)
            check(code == 0 and "marked handled" in err, "%s week: a question marked handled (%s)" % (label, err))
            code, out, _ = d.run("fetch", "--skipped", "--db", db)
            check(code == 0 and len(out.splitlines()) == 3 and "Kedy príde" not in out,
                  "%s week: the handled one is no longer shown" % label)
            handled = stores.rows(db, "SELECT handled_at FROM skipped_message WHERE uid = %s" % uid.group(1))
            check(len(handled) == 1 and handled[0][0].endswith("Z"), "%s week: when it was handled %s" % (label, handled))
            code, _, err = d.run("fetch", "--handled", uid.group(1), "--db", db)
            check(code == 1 and "no skipped message of UID" in err, "%s week: handled twice: said, exit 1" % label)

            # A restored mailbox: read again under a new UIDVALIDITY, each message keeps
            # its one row, and the handled question stays handled.
            dove.new_uidvalidity()
            code, out, err = d.fetch(url, db, "--move-to", "Hotové")
            check(code == 0 and len(out.splitlines()) == 4 and "3 skipped message(s) wait" in err,
                  "%s week: a new UIDVALIDITY: the four read again, three still wait (%s)" % (label, err[-200:]))
            code, out, _ = d.run("fetch", "--skipped", "--db", db)
            kept_rows = stores.rows(db, "SELECT COUNT(*), COUNT(handled_at) FROM skipped_message")
            check(len(out.splitlines()) == 3 and "Kedy príde" not in out and kept_rows == [("4", "1")],
                  "%s week: a new UIDVALIDITY: one row a message, the handled one stays handled %s" %
                  (label, kept_rows))

        # A folder a person reads: the next questions go there, the unread one unread,
        # one a person has read already in a mail program still read.
        code, _, err = d.fetch(url, db, "--unreadable-to", "Na prečítanie")
        check(code == 1 and 'there is no folder "Na prečítanie" to move to' in err and "--unreadable-to" in err,
              "%s week: an --unreadable-to folder that is not there: named so, exit 1 (%s)" % (label, err[-200:]))
        dove.make_folder(mails_folder("Na prečítanie"))
        dove.deliver(mails.without_report()[0])
        read_before = email.mime.text.MIMEText("Uz som volal.\n", "plain", "utf-8")
        read_before["From"], read_before["Subject"] = "jozef@example.sk", "Uz precitana otazka"
        dove.deliver(read_before.as_bytes(), seen=True)
        code, out, err = d.fetch(url, db, "--move-to", "Hotové", "--unreadable-to", "Na prečítanie")
        moved = dove.subjects(mails_folder("Na prečítanie"))
        check(code == 0 and '2 skipped moved to "Na prečítanie"' in err and len(dove.subjects()) == 4 and
              moved == {"Otázka \x1b[2J\u202eknil": False, "Uz precitana otazka": True},
              "%s week: --unreadable-to moves the questions there, each as read as it was %s (%s)" %
              (label, moved, err[-200:]))
        folder = stores.rows(db, "SELECT folder FROM skipped_message WHERE folder IS NOT NULL")
        check(folder == [("Na prečítanie",)] * 2, "%s week: the store says where they went %s" % (label, folder))

        # --save-to with a relative folder: the runs name absolute paths, and a file of
        # the name that holds another message is left alone.
        done = dove.url("Hotové")
        first = stores.target("kept1")
        code, _, err = d.fetch(done, first, "--save-to", "week-" + label, cwd=d.work)
        kept = os.path.join(d.work, "week-" + label)
        names = sorted(os.listdir(kept)) if os.path.isdir(kept) else []
        paths = [r[0] for r in stores.rows(first, "SELECT DISTINCT source_path FROM run")]
        check(code == 0 and len(names) == 4 and all(p.startswith(kept + os.sep) for p in paths),
              "%s --save-to: absolute paths in the store %s %s (%s)" % (label, names, paths[:2], err[-300:]))
        if names:
            other = os.path.join(kept, names[0])
            mail = open(other, "rb").read()
            open(other, "wb").write(b"From: someone@example.sk\r\n\r\nanother message\r\n")
            second = stores.target("kept2")
            code, _, err = d.fetch(done, second, "--save-to", kept)
            paths = [r[0] for r in stores.rows(second, "SELECT DISTINCT source_path FROM run")]
            renamed = other[:-len(".eml")] + " (2).eml"
            check(code == 0 and sorted(os.listdir(kept)) == sorted(names + [os.path.basename(renamed)]) and
                  open(renamed, "rb").read() == mail and open(other, "rb").read().startswith(b"From: someone"),
                  "%s --save-to: a file of the name holding another message is left, the mail kept beside it %s (%s)" %
              (label, sorted(os.listdir(kept)), err[-300:]))
            check(not any(p.startswith(other + " [") for p in paths) and any(p.startswith(renamed + " [") for p in paths),
                  "%s --save-to: no run names the file it did not write %s" % (label, paths))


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
        test_mailbox_week(d, top, PostgresStores(pg))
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
    # Eight access routers: a run whose hop 2 kept silent has none known (not the core
    # router after it). The fault rate of each day, of the fleet and per access router.
    check(code == 0 and tables.get("loss_starts") == 60 and tables.get("access_routers") == 8 and
          tables.get("worst_lines") == 25 and tables.get("fault_days") == 20 and
          tables.get("access_fault_days") == 8 * 20, "fleet --json: every table's rows %s" % tables)
    period = next(r for r in rows if r["table"] == "period")
    faulty = sum(r["faulty_runs"] for r in rows if r["table"] == "fault_days")
    check(120 <= period["fault_lines"] <= faulty and sum(r["runs"] for r in rows if r["table"] == "fault_days") == 600,
          "fleet --json: the lines with a fault, of the runs with one %s %d" % (period, faulty))
    # The worst lines: ten compact rows, each verdict a line with its severity and the
    # command that opens the run's page; the next fifteen behind a <details>.
    first = html[html.index("<h2>The worst lines</h2>"):]
    shown = first[:first.index("<details>")]
    check("%d line(s) with a fault in the period" % period["fault_lines"] in first and
          shown.count("<tr>") == 11 and shown.count('<span class="sev">fault</span>') >= 10 and
          "<summary>The next 15 of the worst lines</summary>" in first and
          first.count("network-test-report page ") == 25 and
          re.search(r"network-test-report page [0-9a-f]{64} --db [^<]*fleet\.sqlite(</bdi>)?</code>", first),
          "fleet page: the worst lines compact, the rest behind a <details> %r" % shown[:300])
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
        check([c["kind"] for c in charts] == ["loss-starts", "access-rates", "fault-rate"] and
              browser.charts_shown(charts), "fleet page: every chart shown with its marks %s" % charts)
        check(not bad, "fleet page: no script error or blocked fetch %s" % bad[:2])
        if d.a.out:
            shot = drv.shoot(os.path.join(d.a.out, "reader_fleet.png"))
            check(shot.startswith(b"\x89PNG"), "fleet page: a PNG in %s" % d.a.out)
    finally:
        drv.close()


def main():
    a = h.arguments(("out", "where the fleet page's PNG goes"), ("only", "the groups to run, GROUP,..."))
    only = a.only.split(",") if a.only else ["fetch", "postgres", "fleet"]
    with h.scratch(a, "desk-") as top:
        work = os.path.join(top, "work")
        os.makedirs(work)
        d = Desk(a, work)
        if "fetch" in only:
            test_fetch(d, top)
        if "postgres" in only:
            test_postgres(d, top)
        if "fleet" in only:
            test_fleet(d)
    return h.outcome()


if __name__ == "__main__":
    sys.exit(main())
