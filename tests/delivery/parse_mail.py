#!/usr/bin/python3
"""Reads one e-mail message from a file with Python's own e-mail parser and prints
what the tests check, as JSON: header names in order, the decoded Subject, the part
tree with decoded payloads, line facts and boundary facts."""

import base64
import email
import email.header
import email.policy
import json
import re
import sys


def leaf(part):
    payload = part.get_payload(decode=True) or b""
    raw = part.get_payload(decode=False)
    b64_lines_ok = True
    if (part.get("Content-Transfer-Encoding") or "").lower() == "base64":
        lines = raw.split("\r\n")
        if lines and lines[-1] == "":
            lines.pop()
        b64_lines_ok = all(len(l) == 76 for l in lines[:-1]) and (
            not lines or 0 < len(lines[-1]) <= 76)
    return {
        "payload_hex": payload.hex(),
        "b64_lines_ok": b64_lines_ok,
    }


def walk(part, raw):
    node = {
        "type": part.get_content_type(),
        "headers": [k for k, _ in part.raw_items()],
        "charset": part.get_param("charset"),
        "cte": part.get("Content-Transfer-Encoding"),
        "disposition": part.get("Content-Disposition"),
        "filename": part.get_filename(),
        "defects": [type(d).__name__ for d in part.defects],
    }
    if part.is_multipart():
        boundary = part.get_boundary()
        children = part.get_payload()
        node["boundary"] = boundary
        # The boundary may stand only in its own Content-Type parameter and in its
        # delimiter lines: one per child plus the closing one.
        node["boundary_only_in_delimiters"] = (
            raw.count(boundary.encode()) == len(children) + 2)
        node["preamble"] = part.preamble
        node["epilogue"] = part.epilogue
        node["parts"] = [walk(c, raw) for c in children]
    else:
        node.update(leaf(part))
    return node


def subject_facts(msg):
    raw = msg.get("Subject", "")
    words = re.findall(r"=\?([^?]+)\?([bBqQ])\?([^?]*)\?=", raw)
    each_word_utf8 = True
    for charset, enc, text in words:
        data = base64.b64decode(text) if enc in "bB" else b""
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            each_word_utf8 = False
    unfolded = re.sub(r"\r\n[ \t]", " ", raw)
    outside = re.sub(r"=\?[^?]+\?[bBqQ]\?[^?]*\?=", "", unfolded).strip()
    return {
        "subject": str(email.header.make_header(email.header.decode_header(raw))),
        "subject_word_count": len(words),
        "subject_max_word_length": max((len(f"=?{c}?{e}?{t}?=") for c, e, t in words),
                                       default=0),
        "subject_each_word_utf8": each_word_utf8,
        "subject_text_outside_words": outside,
    }


def main():
    raw = open(sys.argv[1], "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    lines = raw.split(b"\r\n")
    facts = {
        "header_names": [k for k, _ in msg.raw_items()],
        "mime_version": msg.get("MIME-Version"),
        "from": msg.get("From"),
        "to": msg.get("To"),
        "ends_with_crlf": raw.endswith(b"\r\n"),
        "bare_cr_or_lf": any(b"\r" in l or b"\n" in l for l in lines),
        "max_line_length": max(len(l) for l in lines),
        "non_ascii": any(b > 127 for b in raw),
        "tree": walk(msg, raw),
    }
    facts.update(subject_facts(msg))
    json.dump(facts, sys.stdout)


if __name__ == "__main__":
    main()
