"""Throwaway servers for the support desk's tests, each in a folder of the build tree:

  Dovecot     IMAP with implicit TLS on a free loopback port, the stand-ins' throwaway
              certificate, one user with a Maildir (Debian's dovecot-imapd)
  Postgres    a cluster made with initdb, listening on a Unix socket only

A Unix socket's path holds at most 107 bytes, which a checkout under a long path
exceeds: each server's sockets are in a short private folder under /tmp of its own,
removed by close() (and by __exit__, also when the test failed) or, at the latest,
when the test process ends.

Both run in the foreground as children of the test, and are told by the kernel to
end when the test process ends (PR_SET_PDEATHSIG), so that nothing is left running
even when the test is killed; stop() ends them by their pid and waits (a stopped
server can start again), close() stops one for good.
available() says why a server cannot run here (a package missing), for a test to
say so and skip.
"""

import ctypes
import email
import email.header
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.parse
import weakref

PG_BIN = "/usr/lib/postgresql/15/bin"
_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_parent(sig, user=None):
    """A preexec_fn: become `user` (a pwd entry) when given, then end with `sig` when
    the test process ends (set after the change of user, which clears it)."""
    def fn():
        if user is not None:
            os.setgroups([])
            os.setgid(user.pw_gid)
            os.setuid(user.pw_uid)
        _libc.prctl(PR_SET_PDEATHSIG, int(sig), 0, 0, 0)
    return fn


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listening(port):
    hexport = "%04X" % port
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1] == "0100007F:" + hexport and fields[3] == "0A":
                return True
    return False


class Server:
    def __init__(self, folder, sockets_prefix, sockets_owner=None, sockets_mode=0o700):
        self.folder = folder = os.path.abspath(folder)
        self.proc = None
        self.sockets = tempfile.mkdtemp(prefix=sockets_prefix, dir="/tmp")
        os.chmod(self.sockets, sockets_mode)
        if sockets_owner:
            os.chown(self.sockets, sockets_owner.pw_uid, sockets_owner.pw_gid)
        # Also when a constructor fails half-way, or a test never closes its server.
        self._remove_sockets = weakref.finalize(self, shutil.rmtree, self.sockets, True)

    def stop(self, sig=signal.SIGTERM):
        if self.proc is None or self.proc.poll() is not None:
            return
        self.proc.send_signal(sig)
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def close(self):
        self.stop()
        self._remove_sockets()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Dovecot(Server):
    """Dovecot serving one user's Maildir over IMAPS on 127.0.0.1. The login is
    (user, password); the certificate is the stand-ins' "server" (localhost and
    127.0.0.1, signed by certs/ca.pem). capabilities: the CAPABILITY list to offer
    instead of Dovecot's own (to leave MOVE out, say)."""

    user = "desk"

    @staticmethod
    def available():
        if not os.path.exists("/usr/sbin/dovecot") or not os.path.exists("/usr/lib/dovecot/imap"):
            return "dovecot-imapd is not installed (scripts/setup.sh installs it)"
        if os.geteuid() != 0:
            return "a private Dovecot needs root here"
        try:
            pwd.getpwnam("dovenull")
            pwd.getpwnam("dovecot")
        except KeyError:
            return "the users dovecot and dovenull are missing (dovecot-core makes them)"
        return None

    def __init__(self, folder, certs, password, capabilities=None):
        # Its login processes (as dovenull) reach the sockets in there.
        super().__init__(folder, "nt-dovecot-", sockets_mode=0o755)
        folder = self.folder
        self.password = password
        self.certs = os.path.abspath(certs)
        self.capabilities = capabilities
        self.home = os.path.join(folder, "home")
        self.maildir = os.path.join(self.home, "Maildir")
        self.owner = pwd.getpwnam("dovenull")
        for sub in ("run", "home/Maildir/new", "home/Maildir/cur", "home/Maildir/tmp"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        self._own(self.home)
        self.delivered = 0
        self.start()

    def _own(self, top):
        for d, _, files in os.walk(top):
            os.chown(d, self.owner.pw_uid, self.owner.pw_gid)
            for f in files:
                os.chown(os.path.join(d, f), self.owner.pw_uid, self.owner.pw_gid)

    def start(self):
        f = self.folder
        with open(os.path.join(f, "users"), "w") as u:
            u.write("%s:{PLAIN}%s:%d:%d::%s\n" % (self.user, self.password, self.owner.pw_uid,
                                                 self.owner.pw_gid, self.home))
        # Readable by Dovecot's authentication process only.
        auth = pwd.getpwnam("dovecot")
        os.chown(os.path.join(f, "users"), auth.pw_uid, auth.pw_gid)
        os.chmod(os.path.join(f, "users"), 0o600)
        last = None
        for attempt in range(3):  # a port taken between choosing and binding: another one
            if attempt > 0 or not getattr(self, "port", 0):
                self.port = free_port()
            with open(os.path.join(f, "dovecot.conf"), "w") as c:
                c.write(DOVECOT_CONF.format(folder=f, sockets=self.sockets, port=self.port,
                                            certs=self.certs))
                if self.capabilities:
                    c.write("imap_capability = %s\n" % self.capabilities)
            log = open(os.path.join(f, "dovecot.out"), "ab")
            self.proc = subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", os.path.join(f, "dovecot.conf")],
                                         stdout=log, stderr=log, preexec_fn=_die_with_parent(signal.SIGTERM))
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and self.proc.poll() is None and not listening(self.port):
                time.sleep(0.05)
            if self.proc.poll() is None and listening(self.port):
                return
            self.stop()
            last = "".join(open(os.path.join(f, name), errors="replace").read()[-600:]
                           for name in ("dovecot.out", "dovecot.log") if os.path.exists(os.path.join(f, name)))
        raise RuntimeError("Dovecot did not start: " + (last or "no log"))

    def url(self, mailbox="INBOX", host="localhost"):
        return "imaps://%s:%d/%s" % (host, self.port, urllib.parse.quote(mailbox))

    def deliver(self, message_bytes, folder=None, seen=False):
        """A message arrives, as a delivery agent writes it into the Maildir; seen: as
        one a person has read already in a mail program."""
        self.delivered += 1
        base = self.maildir if not folder else os.path.join(self.maildir, "." + folder)
        name = "%d.%d_%d.nt-test" % (int(time.time()), os.getpid(), self.delivered)
        tmp = os.path.join(base, "tmp", name)
        with open(tmp, "wb") as m:
            m.write(message_bytes)
        os.chown(tmp, self.owner.pw_uid, self.owner.pw_gid)
        os.rename(tmp, os.path.join(base, "cur", name + ":2,S") if seen else os.path.join(base, "new", name))

    def make_folder(self, name):
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(self.maildir, "." + name, sub), exist_ok=True)
        self._own(self.maildir)

    def messages(self, folder=None):
        """The messages in a folder, as files."""
        base = self.maildir if not folder else os.path.join(self.maildir, "." + folder)
        return sorted(os.listdir(os.path.join(base, "new")) + os.listdir(os.path.join(base, "cur")))

    def flags(self, folder=None):
        """Each message's Maildir flags (the letters after ":2,"), by file."""
        base = self.maildir if not folder else os.path.join(self.maildir, "." + folder)
        return {n: (n.split(":2,")[1] if ":2," in n else "") for n in os.listdir(os.path.join(base, "cur"))}

    def subjects(self, folder=None):
        """Each message's subject (decoded) and whether it is marked read (\\Seen)."""
        base = self.maildir if not folder else os.path.join(self.maildir, "." + folder)
        out = {}
        for sub in ("new", "cur"):
            for n in os.listdir(os.path.join(base, sub)):
                with open(os.path.join(base, sub, n), "rb") as f:
                    head = f.read(65536).split(b"\r\n\r\n")[0].split(b"\n\n")[0]
                msg = email.message_from_bytes(head + b"\r\n\r\n")
                subject = str(email.header.make_header(email.header.decode_header(msg["Subject"] or "")))
                out[subject] = sub == "cur" and "S" in (n.split(":2,")[1] if ":2," in n else "")
        return out

    def new_uidvalidity(self):
        """The mailbox forgets its UIDs, as after a restore from a backup: stopped,
        its UID list and indexes removed, started again. Every message gets a new
        UID under a new UIDVALIDITY."""
        self.stop()
        for name in os.listdir(self.maildir):
            if name.startswith("dovecot-uidlist") or name.startswith("dovecot.index"):
                os.remove(os.path.join(self.maildir, name))
        self.start()


DOVECOT_CONF = """\
base_dir = {sockets}
state_dir = {folder}/run
log_path = {folder}/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <{certs}/server.pem
ssl_key = <{certs}/server.key
auth_mechanisms = plain login
passdb {{
  driver = passwd-file
  args = {folder}/users
}}
userdb {{
  driver = passwd-file
  args = {folder}/users
}}
mail_location = maildir:~/Maildir
first_valid_uid = 0
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    address = 127.0.0.1
    port = {port}
  }}
}}
"""


class Postgres(Server):
    """A PostgreSQL cluster of its own: initdb in the folder, the server listening on
    a Unix socket in its sockets folder only, trust login for the user "nt". uri(db)
    names a database; create(db) makes one."""

    @staticmethod
    def available():
        for program in ("initdb", "postgres", "psql", "pg_isready"):
            if not os.path.exists(os.path.join(PG_BIN, program)):
                return "PostgreSQL 15 is not installed (scripts/setup.sh installs postgresql)"
        if os.geteuid() == 0:
            try:
                pwd.getpwnam("postgres")
            except KeyError:
                return "the user postgres is missing (the postgresql package makes it)"
        return None

    def __init__(self, folder, fsync=False):
        self.owner = pwd.getpwnam("postgres") if os.geteuid() == 0 else None
        super().__init__(folder, "nt-postgres-", sockets_owner=self.owner)
        folder = self.folder
        self.data = os.path.join(folder, "data")
        os.makedirs(folder, exist_ok=True)
        if self.owner:
            os.chown(folder, self.owner.pw_uid, self.owner.pw_gid)
        subprocess.run([os.path.join(PG_BIN, "initdb"), "-D", self.data, "-A", "trust", "-U", "nt",
                        "-E", "UTF8", "--no-sync", "--no-instructions"],
                       check=True, capture_output=True, timeout=120, preexec_fn=_die_with_parent(signal.SIGKILL, self.owner))
        self.port = 5432  # the socket's name only: nothing listens on TCP
        options = ["-D", self.data, "-k", self.sockets, "-p", str(self.port),
                   "-c", "listen_addresses=",
                   "-c", "fsync=" + ("on" if fsync else "off"), "-c", "max_connections=40"]
        log = open(os.path.join(folder, "postgres.log"), "ab")
        # The death signal SIGQUIT: the server stops at once when the test is gone.
        self.proc = subprocess.Popen([os.path.join(PG_BIN, "postgres"), *options], stdout=log, stderr=log,
                                     preexec_fn=_die_with_parent(signal.SIGQUIT, self.owner))
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("PostgreSQL did not start: " +
                                   open(os.path.join(folder, "postgres.log"), errors="replace").read()[-600:])
            if subprocess.run([os.path.join(PG_BIN, "pg_isready"), *self._where(), "-q"]).returncode == 0:
                return
            time.sleep(0.1)
        self.stop()
        raise RuntimeError("PostgreSQL not ready within 60 s")

    def _where(self):
        return ["-h", self.sockets, "-p", str(self.port), "-U", "nt"]

    def stop(self, sig=signal.SIGINT):  # SIGINT: a fast shutdown
        super().stop(sig)

    def uri(self, db="postgres"):
        return "postgresql:///%s?host=%s&port=%d&user=nt" % (db, urllib.parse.quote(self.sockets, safe=""),
                                                            self.port)

    def psql(self, db, sql):
        p = subprocess.run([os.path.join(PG_BIN, "psql"), *self._where(), "-d", db, "-X", "-A", "-t", "-q",
                            "-v", "ON_ERROR_STOP=1", "-c", sql], capture_output=True, timeout=120)
        if p.returncode != 0:
            raise RuntimeError("psql: " + p.stderr.decode(errors="replace"))
        return p.stdout.decode()

    def create(self, db):
        self.psql("postgres", "CREATE DATABASE %s" % db)
        return self.uri(db)


def fresh_folder(top, name):
    """A new, empty folder for one server under top."""
    folder = os.path.join(top, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder
