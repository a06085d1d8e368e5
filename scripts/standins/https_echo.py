#!/usr/bin/python3
"""Loopback stand-in for the public address-echo service.

Serves HTTPS on 127.0.0.1 (reachable as https://localhost:PORT/json), or with --host
on an address of the line lab (198.18.0.0/15), and answers GET /json according to
--mode:

  ok         200, a JSON object with "ip" (the caller's address, as the real service
             gives it) and a comma inside a value
  status503  503 Service Unavailable
  noreason   502 with an empty reason phrase in the status line
  notjson    200, an HTML page
  noip       200, a JSON object without "ip"
  emptyip    200, a JSON object whose "ip" is ""
  redirect   302 to /json2 on this server, which answers as "ok"
  array      200, valid JSON that is not an object
  hang       accepts the request and never answers

--port 0 picks a free port. Once listening, the port number is written to
--ready-file (created whole, by rename). The server exits after --lifetime seconds
in any case, so a test that dies never leaves it behind.
"""

import argparse
import http.server
import ipaddress
import json
import os
import socketserver
import ssl
import sys
import threading

OK_REPLY = {
    "ip": "127.0.0.1",
    "hostname": "localhost",
    "city": "Bratislava",
    "region": "Bratislavský kraj",
    "country": "SK",
    "loc": "48.1482,17.1067",
    "org": "AS0 Sandbox, s.r.o.",
    "timezone": "Europe/Bratislava",
}
NOIP_REPLY = {"city": "Loopback", "org": "Sandbox, s.r.o."}
EMPTYIP_REPLY = {"ip": "", "city": "Loopback"}
ARRAY_REPLY = ["127.0.0.1", "Loopback"]

stopping = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "EchoStandIn/1.0"

    def log_message(self, fmt, *args):
        sys.stderr.write("https_echo: " + (fmt % args) + "\n")

    def send_body(self, status, body, content_type="application/json; charset=utf-8"):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_json(self, value):
        self.send_body(200, json.dumps(value, ensure_ascii=False))

    def ok_reply(self):
        return dict(OK_REPLY, ip=self.client_address[0])

    def do_GET(self):
        mode = self.server.mode
        path = self.path.split("?", 1)[0]
        if mode == "redirect" and path == "/json":
            self.send_response(302)
            self.send_header("Location", "/json2")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/json2" and mode == "redirect":
            self.send_json(self.ok_reply())
            return
        if path != "/json":
            self.send_body(404, "not found\n", "text/plain")
            return
        if mode == "hang":
            stopping.wait()
            self.close_connection = True
            return
        if mode == "ok":
            self.send_json(self.ok_reply())
        elif mode == "status503":
            self.send_body(503, '{"error": "busy"}')
        elif mode == "noreason":
            data = b"bad gateway\n"
            self.send_response(502, "")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        elif mode == "notjson":
            self.send_body(200, "<html><body>Service</body></html>\n", "text/html")
        elif mode == "noip":
            self.send_json(NOIP_REPLY)
        elif mode == "emptyip":
            self.send_json(EMPTYIP_REPLY)
        elif mode == "array":
            self.send_json(ARRAY_REPLY)
        else:
            self.send_body(500, "unknown mode\n", "text/plain")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, context, mode):
        self.context = context
        self.mode = mode
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the connection's own thread, so a client that
        # stalls or refuses the certificate never holds up the next one.
        request.settimeout(10)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            sys.stderr.write("https_echo: handshake failed: %s\n" % e)
            return
        try:
            tls.settimeout(None if self.mode == "hang" else 10)
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        sys.stderr.write("https_echo: connection error from %s\n" % (client_address,))


def allowed_host(text):
    """Loopback, or the line lab's range: nothing else may be served from here."""
    address = ipaddress.ip_address(text)
    if not (address.is_loopback or address in ipaddress.ip_network("198.18.0.0/15")):
        raise argparse.ArgumentTypeError("%s is neither loopback nor in 198.18.0.0/15" % text)
    return text


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--host", type=allowed_host, default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--ready-file")
    p.add_argument("--lifetime", type=float, default=120)
    p.add_argument("--mode", default="ok",
                   choices=["ok", "status503", "noreason", "notjson", "noip", "emptyip", "redirect",
                            "array", "hang"])
    args = p.parse_args()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)

    server = Server((args.host, args.port), ctx, args.mode)
    port = server.server_address[1]
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.ready_file)
    sys.stderr.write("https_echo: mode %s on https://%s:%d/json\n" % (args.mode, args.host, port))

    def end():
        stopping.set()
        server.shutdown()

    timer = threading.Timer(args.lifetime, end)
    timer.daemon = True
    timer.start()
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        stopping.set()
        server.server_close()


if __name__ == "__main__":
    main()
