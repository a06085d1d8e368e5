#!/usr/bin/env python3
"""Writes inputs of a few MB for each fuzz target into OUT/<target>/.

Each target must handle them in time that grows no faster than the input: every
shape here is one that makes a naive parse go quadratic or deep.
"""
import os
import sys

SEP = b"\xff"
MB = 1 << 20


def u8(*fields):
    return b"\x00" + SEP.join(f.encode() if isinstance(f, str) else f for f in fields)


def inputs():
    n = 4 * MB
    yield "details", "long_valid", u8("1" * MB, "a" * MB + "@" + "b" * MB + ".sk", "Jan " * (MB // 4), "١" * (MB // 2))
    yield "details", "many_at", u8("", "a" + "@" * n, "", "")
    yield "details", "many_dots", u8("", "a@" + "." * n, "", "")
    yield "details", "many_signs", u8("", "a" + "-_+" * (n // 3) + "@b.sk", "", "")
    yield "lookup", "many_members", b"[" + b",".join(
        b'{"ip":"203.0.113.7","n":123456789012345678901234567890,"s":"\\u00e1\'\\""}'
        for _ in range(n // 80)) + b"]"
    yield "lookup", "long_string", b'{"ip":"' + b"\\u00e1\\ud83d\\ude00x" * (n // 20) + b'"}'
    yield "lookup", "deep_refused", b"[" * n
    yield "lookup", "deep_repeated", b"[" + b",".join([b"[" * 999 + b"]" * 999] * (n // 4000)) + b"]"
    yield "lookup", "long_integer", b"[" + b"9" * (MB // 4) + b"]"
    yield "counters", "bytes_only", u8("Bytes 1 2 " * (n // 10))
    yield "counters", "discards_then_errors", u8("Bytes 1 2 " + "Discards 3 4 " * (n // 13) + "Errors 5 6")
    yield "counters", "errors_everywhere", u8("Bytes 1 2 Discards 3 4 " + "Errors 5 6 " * (n // 11))
    yield "counters", "long_numbers", u8("Bytes " + "1" * n + " 2 Discards 3 4 Errors 5 6")
    yield "counters", "spaces", u8("Bytes" + " " * n)
    yield "counters", "translated_rows", u8("Riadok 1 2\n" * (n // 11))
    yield "counters", "numbers_one_line", u8("1 " * (n // 2))
    yield "counters", "spaces_before_numbers", u8(("x" + " " * 1000 + "1 2\n") * (n // 1005))
    yield "addresses", "dotted_run", u8("1." * (n // 2))
    yield "addresses", "digit_run", u8("1" * n)
    yield "addresses", "many_quads", u8("192.168.100.200 " * (n // 16))
    yield "mail", "big_report", u8("a@b.sk", "c@d.sk", "1" * (MB // 4), "é" * (MB // 4), "n" * (MB // 4),
                                   "😀" * (MB // 16), bytes(range(256)) * (3 * MB // 256))
    header = "\r\n\r\n\r\n" + "=" * 79 + "\r\nID: 1\r\nEmail: a@b.sk; Meno a priezvisko: J; \u010c\u00edslo: 1\r\n"
    short = "=" * 63 + "\r\n"
    yield "report", "many_runs", b"\x00" + (header * (n // len(header))).encode()
    yield "report", "many_short_rules", b"\x00" + (header + short * (n // 65)).encode()
    yield "report", "one_long_line", b"\x00" + header.encode() + short.encode() + b"x" * n
    yield "report", "broken_utf8", b"\x00" + header.encode() + b"\xc4\x81\xe8" * (n // 3)
    yield "report", "trace_hops", b"\x00" + (header + "\r\nTracert to 8.8.8.8:\r\n" + "".join(
        " %d  198.18.0.1  0.1 ms * 0.2 ms\r\n" % (k + 1) for k in range(n // 40))).encode()


def main():
    out = sys.argv[1]
    for target, name, data in inputs():
        os.makedirs(os.path.join(out, target), exist_ok=True)
        with open(os.path.join(out, target, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
