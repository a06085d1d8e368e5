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
    long = "=" * 79 + "\r\n"
    hops = n // 400  # about 10,000: a pass that grows with their square shows at once

    def quad(prefix, k):
        return "%s.%d.%d.%d" % (prefix, k // 65536, k // 256 % 256, k % 256)

    trace = "\r\nTracert to 10.0.0.1:\r\ntraceroute to 10.0.0.1 (10.0.0.1), 30 hops max\r\n" + "".join(
        " %d  %s  0.1 ms 0.1 ms 0.1 ms\r\n" % (k + 1, quad(10, k)) for k in range(hops)) + "\r\n\r\n" + long
    # Every hop without a series of its address, every series of an address no hop names.
    yield "report", "hops_without_series", b"\x00" + (header + trace + "".join(
        long + "%s : xmt/rcv/%%loss = 100/97/3%%, min/avg/max = 0.1/0.2/0.3\r\n\r\n" % quad(172, k)
        for k in range(hops))).encode()
    # Every hop with a series that shows loss, each a little less than the one before,
    # and every one answering no ping in turn.
    yield "report", "hops_losing_less", b"\x00" + (header + trace + "".join(
        long + "%s : xmt/rcv/%%loss = 100/%d/%d%%, min/avg/max = 0.1/0.2/0.3\r\n\r\n"
        % (quad(10, k), 50 + k % 50, 50 - k % 50) for k in range(hops))).encode()
    yield "report", "hops_answering_no_ping", b"\x00" + (header + trace + "".join(
        "=" * 63 + "\r\nChyba pri spúšťaní Fping: Command 'fping -c 100 %s 2>&1' returned non-zero exit "
        "status 1.\r\nTraceback details:\r\nx\r\n\r\n" % quad(10, k) for k in range(hops))).encode()
    # Two runs' records interleaved over and over: every record group found again.
    yield "report", "groups_again_and_again", b"\x00" + (header + (trace + long + "{'ip': '1'}\r\n")
                                                        * (n // len(trace) // 2 + 1)).encode()


def main():
    out = sys.argv[1]
    for target, name, data in inputs():
        os.makedirs(os.path.join(out, target), exist_ok=True)
        with open(os.path.join(out, target, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
