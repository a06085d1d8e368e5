#!/usr/bin/python3
"""Loopback stand-in for the provider's mail server: SMTP over implicit TLS with
AUTH (PLAIN, LOGIN). Each accepted message is stored in --maildir as N.eml (the raw
bytes received) with N.json (the envelope). --mode makes it misbehave in one way:

  ok                 accept a correct login and every message
  refuse-login       refuse every login (535)
  refuse-login-echo  refuse every login with a 535 that quotes the password, plainly
                     and in base64
  refuse-login-long  refuse every login with a long 535 that quotes the AUTH line near
                     its end, the base64 straddling the reply's 300th character
  refuse-sender      refuse MAIL FROM (550)
  refuse-recipient   refuse RCPT TO (550)
  refuse-message     refuse the message after its content (554)
  drop-after-data    close the connection after the content, before the reply
  quit-error         store the message, then answer QUIT with 421
  mute               finish the TLS handshake, then never say a word
  no-auth            offer no AUTH at all and take mail without a login
  auth-foreign       offer only GSSAPI NTLM DIGEST-MD5 CRAM-MD5 (each refuses) and take
                     mail without a login
  auth-many          offer GSSAPI NTLM LOGIN PLAIN; only PLAIN and LOGIN can succeed

Run it with /usr/bin/python3 (Debian's aiosmtpd). It binds to a loopback address,
or to an address of the line lab (198.18.0.0/15), and to nothing else; with --port 0
it picks a free port. When it listens it writes its port into
--ready-file. It ends on SIGTERM/SIGINT, after --lifetime seconds, and with
--exit-with-parent also when the process that started it ends.
"""

import argparse
import asyncio
import base64
import ipaddress
import json
import logging
import os
import signal
import socket
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

MODES = ("ok", "refuse-login", "refuse-login-echo", "refuse-login-long", "refuse-sender", "refuse-recipient",
         "refuse-message", "drop-after-data", "quit-error", "mute",
         "no-auth", "auth-foreign", "auth-many")


LAB = ipaddress.ip_network("198.18.0.0/15")


def loopback_or_lab(host):
    try:
        addresses = {info[4][0] for info in socket.getaddrinfo(host, None)}
    except socket.gaierror as e:
        sys.exit(f"smtp_server: cannot resolve {host}: {e}")
    for a in addresses:
        address = ipaddress.ip_address(a.split("%")[0])
        if not (address.is_loopback or address in LAB):
            sys.exit(f"smtp_server: {host} is neither loopback nor in {LAB}")


class Handler:
    def __init__(self, mode, maildir):
        self.mode = mode
        self.maildir = maildir
        self.count = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.mode == "refuse-sender":
            return "550 5.7.1 Sender refused"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.mode == "refuse-recipient":
            return "550 5.1.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.mode == "refuse-message":
            return "554 5.6.0 Message refused"
        if self.mode == "drop-after-data":
            server.transport.close()
            # Closing cancels this handler; no reply ever goes out.
            await asyncio.sleep(3600)
        self.store(session, envelope)
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        if self.mode == "quit-error":
            return "421 4.3.0 Closing with an error"
        return "221 Bye"

    def store(self, session, envelope):
        self.count += 1
        base = os.path.join(self.maildir, str(self.count))
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": (session.auth_data or b"").decode("utf-8", "replace"),
        }
        # Written aside and renamed, so a reader never sees half a message.
        for suffix, data in ((".json", json.dumps(meta).encode()),
                             (".eml", envelope.original_content)):
            with open(base + suffix + ".tmp", "wb") as f:
                f.write(data)
            os.replace(base + suffix + ".tmp", base + suffix)


class OtherMechanisms(Handler):
    """Mechanisms a corporate server offers besides PLAIN and LOGIN. Offering is all
    they do: any attempt is refused with 535."""

    async def auth_GSSAPI(self, server, args):
        return AuthResult(success=False, handled=False)

    async def auth_NTLM(self, server, args):
        return AuthResult(success=False, handled=False)


class ForeignMechanisms(OtherMechanisms):
    async def auth_DIGEST__MD5(self, server, args):
        return AuthResult(success=False, handled=False)

    async def auth_CRAM__MD5(self, server, args):
        return AuthResult(success=False, handled=False)


class Mute(asyncio.Protocol):
    def data_received(self, data):
        pass


def long_refusal(mechanism, auth_data):
    """A 535 padded so that the base64 of the quoted AUTH line is cut in two by a
    client that keeps only the first 300 characters of a reply."""
    if mechanism == "PLAIN":
        sent = b"\0" + auth_data.login + b"\0" + auth_data.password
    else:
        sent = auth_data.password
    encoded = base64.b64encode(sent).decode()
    head = "535 5.7.8 Authentication refused, the client sent "
    quote = f"AUTH {mechanism} "
    padding = 300 - len(encoded) // 2 - len(head) - len(quote)
    # A tail keeps the reply past 300 characters even once the client masked it.
    return head + "." * padding + quote + encoded + " " + "-" * 60


def make_authenticator(mode, user, password):
    refusing = ("refuse-login", "refuse-login-echo", "refuse-login-long")

    def authenticate(server, session, envelope, mechanism, auth_data):
        if (mode not in refusing
                and isinstance(auth_data, LoginPassword)
                and auth_data.login == user.encode()
                and auth_data.password == password.encode()):
            return AuthResult(success=True, auth_data=auth_data.login)
        if mode == "refuse-login-echo" and isinstance(auth_data, LoginPassword):
            # A careless server that quotes what it was sent, in every form.
            secret = auth_data.password
            plain = b"\0" + auth_data.login + b"\0" + secret
            echo = b" ".join((secret, base64.b64encode(secret), base64.b64encode(plain)))
            return AuthResult(success=False, handled=False,
                              message="535 5.7.8 Refused " + echo.decode("utf-8", "replace"))
        if mode == "refuse-login-long" and isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False,
                              message=long_refusal(mechanism, auth_data))
        return AuthResult(success=False, handled=False)
    return authenticate


async def serve(args):
    loop = asyncio.get_running_loop()
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)

    handler_class = {"auth-foreign": ForeignMechanisms,
                     "auth-many": OtherMechanisms}.get(args.mode, Handler)
    handler = handler_class(args.mode, args.maildir)
    authenticate = make_authenticator(args.mode, args.user, args.password)
    open_relay = args.mode in ("no-auth", "auth-foreign")

    def factory():
        if args.mode == "mute":
            return Mute()
        # The socket is TLS already, which the SMTP class cannot see; hence
        # auth_require_tls=False. With True it believes the connection plain and
        # leaves AUTH out of its EHLO reply: the no-auth mode.
        return SMTP(handler, hostname="localhost", authenticator=authenticate,
                    auth_required=not open_relay,
                    auth_require_tls=args.mode == "no-auth",
                    auth_exclude_mechanism=["PLAIN", "LOGIN"] if args.mode == "auth-foreign" else None,
                    loop=loop)

    server = await loop.create_server(factory, host=args.host, port=args.port, ssl=context)
    port = server.sockets[0].getsockname()[1]

    done = loop.create_future()

    def finish():
        if not done.done():
            done.set_result(None)

    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, finish)
    loop.call_later(args.lifetime, finish)

    async def watch_parent(parent):
        while os.getppid() == parent:
            await asyncio.sleep(0.5)
        finish()

    watcher = loop.create_task(watch_parent(os.getppid())) if args.exit_with_parent else None

    if args.ready_file:
        with open(args.ready_file + ".tmp", "w") as f:
            f.write(f"{port}\n")
        os.replace(args.ready_file + ".tmp", args.ready_file)

    await done
    if watcher:
        watcher.cancel()
    server.close()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--maildir", required=True)
    p.add_argument("--mode", choices=MODES, default="ok")
    p.add_argument("--ready-file")
    p.add_argument("--lifetime", type=float, default=300)
    p.add_argument("--exit-with-parent", action="store_true",
                   help="end when the starting process ends (tests)")
    args = p.parse_args()

    loopback_or_lab(args.host)
    os.makedirs(args.maildir, exist_ok=True)
    warnings.simplefilter("ignore")
    # aiosmtpd logs every session; only real faults are of interest here.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    asyncio.run(serve(args))


if __name__ == "__main__":
    main()
