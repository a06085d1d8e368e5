#!/usr/bin/python3
"""Loopback stand-in for a provider's ticketing webhook: takes HTTPS POSTs of the
desk's alerts and checks each one's X-NetworkTest-Signature header (sha256=HEX, the
HMAC-SHA256 of the body under the secret in --secret-file).

The first --refuse requests are answered 503 (a listener that is down for a while);
later ones 200 when the signature is right, 401 when it is wrong or missing. Every
request is appended to --log as a JSON line: its number, path, status, whether the
signature was right, and the body as text.

--port 0 picks a free port; once listening, the port is written to --ready-file
(created whole, by rename). Binds to loopback or the line lab (198.18.0.0/15) only,
and exits after --lifetime seconds, or on SIGTERM.
"""

import argparse
import hashlib
import hmac
import http.server
import json
import os
import signal
import socketserver
import ssl
import sys
import threading

from https_echo import allowed_host  # loopback or the line lab only


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        s = self.server
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        given = self.headers.get("X-NetworkTest-Signature", "")
        want = "sha256=" + hmac.new(s.secret, body, hashlib.sha256).hexdigest()
        signed = hmac.compare_digest(given, want)
        with s.lock:
            s.count += 1
            n = s.count
        status = 503 if n <= s.refuse else (200 if signed else 401)
        with s.lock, open(s.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"n": n, "path": self.path, "status": status,
                                "signed": signed,
                                "content_type": self.headers.get("Content-Type", ""),
                                "body": body.decode("utf-8", "replace")}) + "\n")
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, address, ctx, secret, refuse, log):
        super().__init__(address, Handler)
        self.socket = ctx.wrap_socket(self.socket, server_side=True)
        self.secret, self.refuse, self.log = secret, refuse, log
        self.count = 0
        self.lock = threading.Lock()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--host", type=allowed_host, default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--secret-file", required=True)
    p.add_argument("--refuse", type=int, default=0)
    p.add_argument("--log", required=True)
    p.add_argument("--ready-file")
    p.add_argument("--lifetime", type=float, default=120)
    a = p.parse_args()
    with open(a.secret_file, "rb") as f:
        secret = f.read().strip()
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    server = Server((a.host, a.port), ctx, secret, a.refuse, a.log)
    if a.ready_file:
        with open(a.ready_file + ".tmp", "w") as f:
            f.write("%d\n" % server.server_address[1])
        os.replace(a.ready_file + ".tmp", a.ready_file)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    timer = threading.Timer(a.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
