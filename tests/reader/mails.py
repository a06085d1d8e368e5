"""Mails for the support mailbox in the desk's tests and figures.

  report_mails(source)      the mails the program itself sent through the SMTP
                            stand-in (fixtures/sandbox/report.eml, fixtures/lab/*/mail.eml)
  as_subscriber(mail, n)    such a mail as another subscriber would have sent it: the
                            subscriber ID, e-mail and the public and home router's
                            addresses in its report changed, so its run is a new one
                            (with who, as vary_report takes it: every field and address)
  without_report()          mails that hold no report: a person's question (its
                            subject with a terminal escape and a right-to-left
                            override in it), a mail with another attachment, and a
                            TEST_OUTPUT.txt that holds no run
  mailbox_week(mail, n)     what a week brought: a forwarded report, renamed
                            attachments, two reports in one mail, a report with a
                            broken second one, a question, a zipped report
  oversized()               a mail over the size a report mail can be
  desk_runs(folder, n)      n runs of a provider's many subscribers over two months,
                            many runs for a few, one for most, behind access routers
                            of very different sizes (desk_subscribers)
"""

import datetime
import email
import email.encoders
import email.header
import email.mime.application
import email.mime.message
import email.mime.multipart
import email.mime.text
import email.policy
import glob
import hashlib
import os
import random
import re
import unicodedata


def report_mails(source):
    fixtures = os.path.join(source, "tests/reader/fixtures")
    paths = [os.path.join(fixtures, "sandbox/report.eml")] + sorted(glob.glob(os.path.join(fixtures, "lab/*/mail.eml")))
    return [open(p, "rb").read() for p in paths]


def _attachment(msg):
    for part in msg.walk():
        if (part.get_filename() or "").lower() == "test_output.txt":
            return part
    raise ValueError("no TEST_OUTPUT.txt in the mail")


# What vary_report changes: the subscriber ID, e-mail, name and phone, the start day
# and time, and five addresses of the lab (the public address 198.18.2.2, the home
# router 198.18.1.1, the access router 198.18.2.1, the router after it 198.18.3.2, the
# servers host 198.18.4.10).
_SLOT = re.compile(r"(?P<id>(?<=\r\nID: )[^\r]*)|(?P<email>(?<=\r\nEmail: )[^;\r]*)|"
                   r"(?P<name>(?<=; Meno a priezvisko: )[^;\r]*)|(?P<phone>(?<=; Číslo: )[^\r]*)|"
                   r"(?P<day>(?<=iatok testu: )\d{4}-\d\d-\d\d)|"
                   r"(?P<clock>(?<=iatok testu: \d{4}-\d\d-\d\d )[\d:.]+)|"
                   r"(?<![\d.])(?P<address>198\.18\.(?:2\.2|1\.1|2\.1|3\.2|4\.10))(?!\d)")
_templates = {}


def _template(text):
    """The text cut into its fixed pieces and the places vary_report fills: a list of
    pieces, and for each place its index in the list and what stands there."""
    key = hash(text)
    if key not in _templates:
        pieces, places, last = [], [], 0
        for m in _SLOT.finditer(text):
            pieces.append(text[last:m.start()])
            places.append((len(pieces), m.lastgroup, m.group()))
            pieces.append(m.group())
            last = m.end()
        pieces.append(text[last:])
        _templates[key] = (pieces, places)
    return _templates[key]


def vary_report(text, n, day=None, who=None):
    """A report's text as subscriber n's: ID, e-mail, public and home addresses, the
    access router (one of eight), the servers host (one of three), and the day it
    started on (YYYY-MM-DD) when given. Fast enough for a hundred thousand runs.
    `who` (a subscriber of desk_runs, with its run's "start") sets every field and
    address instead, n and day unused."""
    pieces, places = _template(text)
    if who is None:
        a, b = 1 + (n // 250) % 250, 1 + n % 250
        addresses = {"198.18.2.2": "198.19.%d.%d" % (a, b),
                     "198.18.1.1": "198.18.%d.%d" % (100 + a % 100, b),
                     "198.18.2.1": "198.18.2.%d" % (1 + n % 8), "198.18.3.2": "198.18.3.2",
                     "198.18.4.10": "198.18.4.%d" % (20 + (n // 150) % 3)}
        values = {"id": str(700000 + n), "email": "user%d@example.sk" % n}
    else:
        addresses = {"198.18.2.2": who["public"], "198.18.1.1": who["home"], "198.18.2.1": who["access"],
                     "198.18.3.2": who["aggregation"], "198.18.4.10": who["servers"]}
        values, day = who, who["start"][:10]
    out = list(pieces)
    for k, kind, was in places:
        if kind == "address":
            out[k] = addresses[was]
        elif kind == "day":
            out[k] = day or was
        elif kind == "clock":
            out[k] = who["start"][11:] if who else was
        elif kind in ("name", "phone") and who is None:
            out[k] = was
        else:
            out[k] = values[kind]
    return "".join(out)


def as_subscriber(mail_bytes, n, who=None):
    """who: as vary_report takes it, and the subject the program writes for them."""
    msg = email.message_from_bytes(mail_bytes, policy=email.policy.compat32)
    part = _attachment(msg)
    text = vary_report(part.get_payload(decode=True).decode("utf-8"), n, who=who)
    del part["Content-Transfer-Encoding"]
    part.set_payload(text.encode("utf-8"))
    email.encoders.encode_base64(part)
    del msg["Subject"]
    subject = ("ID: %d; Email: user%d@example.sk" % (700000 + n, n) if who is None else
               "ID: %(id)s; Email: %(email)s; Meno a priezvisko: %(name)s; Číslo: %(phone)s" % who)
    msg["Subject"] = email.header.Header(subject, "utf-8")
    return msg.as_bytes()


def without_report():
    question = email.mime.text.MIMEText("Dobrý deň,\nlinka mi večer padá. Čo s tým?\n", "plain", "utf-8")
    question["From"] = email.header.Header("Ján Kováč", "utf-8").encode() + " <jan.kovac@example.sk>"
    question["To"] = "support@localhost"
    question["Subject"] = email.header.Header("Otázka \x1b[2J\u202eknil", "utf-8")
    other = email.mime.multipart.MIMEMultipart()
    other["From"] = "eva@example.sk"
    other["To"] = "support@localhost"
    other["Subject"] = "Faktura"
    other.attach(email.mime.text.MIMEText("V prilohe.\n", "plain", "utf-8"))
    pdf = email.mime.application.MIMEApplication(b"%PDF-1.4\n%%EOF\n", "pdf")
    pdf.add_header("Content-Disposition", "attachment", filename="faktura.pdf")
    other.attach(pdf)
    empty = email.mime.multipart.MIMEMultipart()
    empty["From"] = "network-test@localhost"
    empty["To"] = "support@localhost"
    empty["Subject"] = "ID: ; Email: nobody@example.sk"
    empty.attach(email.mime.text.MIMEText("TEST_TEXT\n", "plain", "utf-8"))
    att = email.mime.application.MIMEApplication(b"\r\n\r\nnothing measured here\r\n")
    att.add_header("Content-Disposition", "attachment", filename="TEST_OUTPUT.txt")
    empty.attach(att)
    return [m.as_bytes() for m in (question, other, empty)]


def lab_texts(source):
    """The lab's real reports: a lossy line, a clean one, one whose servers are down."""
    lab = os.path.join(source, "tests/reader/fixtures/lab")
    return [open(os.path.join(lab, s, "TEST_OUTPUT.txt"), "rb").read().decode("utf-8")
            for s in ("bad-line", "clean-line", "servers-down")]


def write_runs(folder, first, count, per_file=100, days=30):
    """Reports of `count` subscribers (numbered from `first`) made from the lab's
    reports, `per_file` runs a file, over `days` days of November 2026; every fifth
    a lossy line. Returns the file names."""
    texts = lab_texts(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    os.makedirs(folder, exist_ok=True)
    names = []
    for start in range(first, first + count, per_file):
        name = os.path.join(folder, "%07d.txt" % start)
        with open(name, "wb") as out:
            for n in range(start, min(start + per_file, first + count)):
                text = texts[0] if n % 5 == 0 else texts[1 + n % 2]
                out.write(vary_report(text, n, "2026-11-%02d" % (1 + (n // 5) % days)).encode("utf-8"))
        names.append(name)
    return names


# Slovak names as subscribers type them, with their diacritics; the common surnames far
# more often, so that a full name meets from one to a few hundred subscribers.
_FIRST = (("Jana", "Mária", "Eva", "Zuzana", "Katarína", "Lucia", "Ľubica", "Monika", "Veronika", "Božena",
           "Alžbeta", "Júlia"),
          ("Peter", "Ján", "Jozef", "Martin", "Michal", "Tomáš", "Ľuboš", "Marek", "Dušan", "Štefan", "Juraj",
           "Matúš"))
_LAST = (("Nováková", "Novák"), ("Horváthová", "Horváth"), ("Kováčová", "Kováč"), ("Vargová", "Varga"),
         ("Tóthová", "Tóth"), ("Nagyová", "Nagy"), ("Balážová", "Baláž"), ("Molnárová", "Molnár"),
         ("Lukáčová", "Lukáč"), ("Šimková", "Šimko"), ("Hudáková", "Hudák"), ("Poláková", "Polák"),
         ("Kráľová", "Kráľ"), ("Ďuricová", "Ďurica"), ("Jurčová", "Jurčo"), ("Štefániková", "Štefánik"),
         ("Čierna", "Čierny"), ("Bieliková", "Bielik"), ("Žáková", "Žák"), ("Oravcová", "Oravec"),
         ("Krajčíová", "Krajčí"), ("Mészárosová", "Mészáros"), ("Szabóová", "Szabó"), ("Ševčíková", "Ševčík"))
_DOMAINS = ("example.sk", "example.com", "mail.example.sk", "example.cz")
# The lab's reports a desk meets, as shares of the runs behind a sound access router
# and behind one of the few that lose packets (there loss starts at the access router).
_KINDS = ("clean-line", "home-wifi", "servers-down", "lossy-destination", "pingless-router", "policing-router",
          "bad-line", "lossy-access")
_SOUND = (55, 10, 3, 5, 5, 4, 13, 5)
_FAULTY = (30, 5, 3, 2, 3, 2, 5, 50)


def plain(text):
    """The text without diacritics, as an agent types a name: "Ľubica Ďuricová" ->
    "Lubica Duricova"."""
    return "".join(c for c in unicodedata.normalize("NFKD", text) if not unicodedata.combining(c))


def phone_as_typed(digits, style):
    """A Slovak mobile number (9 digits after the 0) in one of the ways people write
    it: 0901234567, 0901 234 567, +421 901 234 567, +421901234567, 00421 901/234 567."""
    a, b, c = digits[:3], digits[3:6], digits[6:]
    return ("0" + digits, "0%s %s %s" % (a, b, c), "+421 %s %s %s" % (a, b, c), "+421" + digits,
            "00421 %s/%s %s" % (a, b, c))[style % 5]


def desk_subscribers(runs, seed=2026):
    """Subscribers for about `runs` runs as a provider's desk sees them: runs per
    subscriber from one to 200 (P(k) ~ 1/k^2: most called once, a few test every
    day), each behind one of 400 access routers of very different sizes (from about
    20 to 450 subscribers), 16 of which lose packets. Each subscriber: id, email,
    name, phone, public, home, access, aggregation, servers, faulty, runs (a count
    adding up to `runs`)."""
    rng = random.Random(seed)
    sizes = list(range(1, 201))
    size_weights = [1 / (k * k) for k in sizes]
    routers = 400
    router_weights = [1 / (r + 20) for r in range(routers)]
    faulty = set(rng.sample(range(routers), 16))
    people, left = [], runs
    while left > 0:
        s = len(people)
        count = min(left, rng.choices(sizes, size_weights)[0])
        left -= count
        female = rng.random() < 0.5
        first = rng.choice(_FIRST[0 if female else 1])
        # Surnames by a Zipf law: the first far more common than the last.
        last = _LAST[min(int(rng.paretovariate(1.0)) - 1, len(_LAST) - 1) if rng.random() < 0.5
                     else rng.randrange(len(_LAST))][0 if female else 1]
        r = rng.choices(range(routers), router_weights)[0]
        digits = "9%08d" % ((s * 7919 + 1234567) % 10 ** 8)
        login = plain("%s.%s" % (first, last)).lower()
        email = "%s%d@%s" % (login, s, _DOMAINS[s % len(_DOMAINS)])
        people.append({
            "id": str(500000 + s), "email": email.capitalize() if s % 7 == 0 else email,
            "name": "" if s % 50 == 0 else "%s %s" % (first, last) if s % 9 else plain("%s %s" % (first, last)),
            "phone": phone_as_typed(digits, s), "digits": digits,
            "public": "198.19.%d.%d" % (s // 250 % 256, 1 + s % 250),
            "home": "198.18.%d.%d" % (100 + s // 250 % 100, 1 + s % 250),
            "access": "198.18.%d.%d" % (20 + r // 200, 1 + r % 200),
            "aggregation": "198.18.3.%d" % (1 + r // 20), "servers": "198.18.4.%d" % (20 + r % 3),
            "faulty": r in faulty, "runs": count})
    return people


def desk_runs(folder, runs, per_file=100, days=60, seed=2026):
    """The runs of desk_subscribers(runs) made from the lab's reports, in the order
    they arrived over `days` days from 1 November 2026 (between 07:00 and 23:00),
    `per_file` runs a file. Returns (file names, subscribers)."""
    people = desk_subscribers(runs, seed)
    rng = random.Random(seed + 1)
    lab = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures/lab")
    texts = [open(os.path.join(lab, k, "TEST_OUTPUT.txt"), "rb").read().decode("utf-8") for k in _KINDS]
    start = datetime.datetime(2026, 11, 1, 7)
    order = []
    for s, who in enumerate(people):
        for _ in range(who["runs"]):
            at = start + datetime.timedelta(days=rng.randrange(days), seconds=rng.randrange(16 * 3600),
                                            microseconds=rng.randrange(10 ** 6))
            kind = rng.choices(range(len(texts)), _FAULTY if who["faulty"] else _SOUND)[0]
            order.append((at, s, kind))
    order.sort()
    os.makedirs(folder, exist_ok=True)
    names = []
    for first in range(0, len(order), per_file):
        name = os.path.join(folder, "%07d.txt" % first)
        with open(name, "wb") as out:
            for at, s, kind in order[first:first + per_file]:
                who = dict(people[s], start=at.strftime("%Y-%m-%d %H:%M:%S.%f"))
                out.write(vary_report(texts[kind], 0, who=who).encode("utf-8"))
        names.append(name)
    return names, people


def _report_text(mail_bytes, n):
    """Subscriber n's report made from a report mail's attachment."""
    msg = email.message_from_bytes(mail_bytes, policy=email.policy.compat32)
    return vary_report(_attachment(msg).get_payload(decode=True).decode("utf-8"), n)


def _report_part(text, filename):
    part = email.mime.application.MIMEApplication(text.encode("utf-8"), "octet-stream")
    part.add_header("Content-Disposition", "attachment", filename=filename)
    return part


def _mail(subject, sender="subscriber@example.sk", body="Posielam vysledok testu.\n"):
    msg = email.mime.multipart.MIMEMultipart()
    msg["From"] = sender
    msg["To"] = "support@localhost"
    msg["Subject"] = subject
    msg["Date"] = "Sat, 02 Jan 2027 18:%02d:00 +0100" % (len(subject) % 60)
    msg["Message-ID"] = "<%s.week@example.sk>" % hashlib.sha1(subject.encode()).hexdigest()[:12]
    msg.attach(email.mime.text.MIMEText(body, "plain", "utf-8"))
    return msg


def mailbox_week(report_mail, first):
    """The mails support staff met in a week, each as (what, bytes, subscriber IDs of
    the runs it carries); subscribers numbered from `first`:
      forwarded    a report mail forwarded as an attachment (message/rfc822)
      renamed      attachments a mail program renamed: "TEST_OUTPUT (1).txt", one with
                   a Windows path "C:\\Users\\x\\TEST_OUTPUT.txt"
      two          two reports of two lines in one mail
      half         a report and a second TEST_OUTPUT (2).txt that holds no run
      question     a subscriber's question, no report
      zipped       the report packed as TEST_OUTPUT.zip
    """
    ids = lambda *ns: [str(700000 + first + n) for n in ns]  # noqa: E731
    inner = email.message_from_bytes(as_subscriber(report_mail, first), policy=email.policy.compat32)
    forwarded = _mail("Fwd: výsledok testu", body="Posielam ďalej, co prislo zakaznikovi.\n")
    forwarded.attach(email.mime.message.MIMEMessage(inner))
    renamed = _mail("Test znova")
    renamed.attach(_report_part(_report_text(report_mail, first + 1), "TEST_OUTPUT (1).txt"))
    windows = _mail("Test z Outlooku")
    windows.attach(_report_part(_report_text(report_mail, first + 2), "C:\\Users\\x\\TEST_OUTPUT.txt"))
    two = _mail("Dva testy: doma a u suseda")
    two.attach(_report_part(_report_text(report_mail, first + 3), "TEST_OUTPUT.txt"))
    two.attach(_report_part(_report_text(report_mail, first + 4), "TEST_OUTPUT (2).txt"))
    half = _mail("Test a jeden pokazeny")
    half.attach(_report_part(_report_text(report_mail, first + 5), "TEST_OUTPUT.txt"))
    half.attach(_report_part("\r\n\r\nnothing measured here\r\n", "TEST_OUTPUT (2).txt"))
    question = email.mime.text.MIMEText("Dobrý deň,\nkedy príde technik?\n", "plain", "utf-8")
    question["From"] = "Mária Nová <maria@example.sk>"
    question["To"] = "support@localhost"
    question["Subject"] = email.header.Header("Kedy príde technik?", "utf-8")
    question["Date"] = "Sun, 03 Jan 2027 08:15:00 +0100"
    question["Message-ID"] = "<technik.1@example.sk>"
    zipped = _mail("Test v zipe")
    packed = email.mime.application.MIMEApplication(b"PK\x03\x04 not really", "zip")
    packed.add_header("Content-Disposition", "attachment", filename="TEST_OUTPUT.zip")
    zipped.attach(packed)
    return [("forwarded", forwarded.as_bytes(), ids(0)), ("renamed", renamed.as_bytes(), ids(1)),
            ("windows", windows.as_bytes(), ids(2)), ("two", two.as_bytes(), ids(3, 4)),
            ("half", half.as_bytes(), ids(5)), ("question", question.as_bytes(), []),
            ("zipped", zipped.as_bytes(), [])]


def oversized(megabytes=65):
    """A mail larger than a report mail can be: a person's scan of a contract."""
    head = ("From: =?utf-8?q?Peter_Ve=C4=BEk=C3=BD?= <peter@example.sk>\r\nTo: support@localhost\r\n"
            "Subject: =?utf-8?q?Zmluva_naskenovan=C3=A1?=\r\nDate: Sat, 02 Jan 2027 20:00:00 +0100\r\n"
            "Message-ID: <zmluva.1@example.sk>\r\n"
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n").encode()
    line = b"x" * 998 + b"\r\n"
    return head + line * (megabytes * 1024 * 1024 // len(line) + 1)
