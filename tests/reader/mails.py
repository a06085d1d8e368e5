"""Mails for the support mailbox in the desk's tests and figures.

  report_mails(source)      the mails the program itself sent through the SMTP
                            stand-in (fixtures/sandbox/report.eml, fixtures/lab/*/mail.eml)
  as_subscriber(mail, n)    such a mail as another subscriber would have sent it: the
                            subscriber ID, e-mail and the public and home router's
                            addresses in its report changed, so its run is a new one
  without_report()          mails that hold no report: a person's question (its
                            subject with a terminal escape and a right-to-left
                            override in it), a mail with another attachment, and a
                            TEST_OUTPUT.txt that holds no run
"""

import email
import email.encoders
import email.header
import email.mime.application
import email.mime.multipart
import email.mime.text
import email.policy
import glob
import os
import re


def report_mails(source):
    fixtures = os.path.join(source, "tests/reader/fixtures")
    paths = [os.path.join(fixtures, "sandbox/report.eml")] + sorted(glob.glob(os.path.join(fixtures, "lab/*/mail.eml")))
    return [open(p, "rb").read() for p in paths]


def _attachment(msg):
    for part in msg.walk():
        if (part.get_filename() or "").lower() == "test_output.txt":
            return part
    raise ValueError("no TEST_OUTPUT.txt in the mail")


# What vary_report changes: the subscriber ID and e-mail, the start day, and four
# addresses of the lab (the public address 198.18.2.2, the home router 198.18.1.1,
# the access router 198.18.2.1, the servers host 198.18.4.10).
_SLOT = re.compile(r"(?P<id>(?<=\r\nID: )[^\r]*)|(?P<email>(?<=\r\nEmail: )[^;\r]*)|"
                   r"(?P<day>(?<=iatok testu: )\d{4}-\d\d-\d\d)|"
                   r"(?<![\d.])(?P<address>198\.18\.(?:2\.2|1\.1|2\.1|4\.10))(?!\d)")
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


def vary_report(text, n, day=None):
    """A report's text as subscriber n's: ID, e-mail, public and home addresses, the
    access router (one of eight), the servers host (one of three), and the day it
    started on (YYYY-MM-DD) when given. Fast enough for a hundred thousand runs."""
    pieces, places = _template(text)
    a, b = 1 + (n // 250) % 250, 1 + n % 250
    addresses = {"198.18.2.2": "198.19.%d.%d" % (a, b),
                 "198.18.1.1": "198.18.%d.%d" % (100 + a % 100, b),
                 "198.18.2.1": "198.18.2.%d" % (1 + n % 8),
                 "198.18.4.10": "198.18.4.%d" % (20 + (n // 150) % 3)}
    values = {"id": str(700000 + n), "email": "user%d@example.sk" % n}
    out = list(pieces)
    for k, kind, was in places:
        if kind == "address":
            out[k] = addresses[was]
        elif kind == "day":
            out[k] = day or was
        else:
            out[k] = values[kind]
    return "".join(out)


def as_subscriber(mail_bytes, n):
    msg = email.message_from_bytes(mail_bytes, policy=email.policy.compat32)
    part = _attachment(msg)
    text = vary_report(part.get_payload(decode=True).decode("utf-8"), n)
    del part["Content-Transfer-Encoding"]
    part.set_payload(text.encode("utf-8"))
    email.encoders.encode_base64(part)
    del msg["Subject"]
    msg["Subject"] = email.header.Header("ID: %d; Email: user%d@example.sk" % (700000 + n, n), "utf-8")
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
