#!/usr/bin/python3
"""The Windows program as a subscriber gets it, under Wine: the installer run
silently in a fresh Wine prefix, then the program started from its Start-menu entry
on a private X server, against the loopback stand-ins of the sandbox deployment.

  install    NetworkTEST-setup.exe /S puts the program into Program Files, the
             entry into the Start menu and the folder Documents\\Network TEST;
  welcome    the window opens on the welcome screen (screenshot);
  refusal    an e-mail address without a dot after "@" is refused with the check 5
             message (screenshot) and nothing is written;
  run        a whole run: the report file in Documents\\Network TEST, in code page
             1250 (a Slovak locale) with CR LF line ends, its groups whole and in
             order; the lookup over HTTPS through Schannel succeeds; what Wine lacks
             (PowerShell, tracert, the carried Fping.exe and iperf3.exe) ends in
             failure records; the end panel shows;
  send       the report goes out over SMTPS through Schannel to the stand-in, the
             attachment byte for byte the report; the program closes itself;
  uninstall  uninstall.exe /S removes the program and keeps the reports.

Run inside a private network namespace (scripts/windows/test.sh does): it refuses to
run where any network interface but loopback exists.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import e2e_run  # noqa: E402
import xdriver  # noqa: E402

from e2e_run import check, wait_for  # noqa: E402

TITLE = "Network TEST"
LOCALE = "sk_SK.UTF-8"  # ANSI code page 1250
DETAILS = {"ID": "123456", "email": "jana.novakova@example.sk", "meno": "Jana Novakova",
           "cislo": "0901234567"}
BAD_EMAIL = "jana.novakova@examplesk"
TOTAL = "Celkový čas trvania testu: ".encode("cp1250")


class Wine:
    """Wine commands in one prefix of our own, under the Slovak locale."""

    def __init__(self, prefix, home, display):
        self.prefix = prefix
        self.env = dict(os.environ)
        self.env.update({"WINEPREFIX": prefix, "WINEDEBUG": "-all",
                         "WINEDLLOVERRIDES": "mscoree,mshtml=", "HOME": home,
                         "LANG": LOCALE, "LC_ALL": LOCALE, "DISPLAY": display})
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("QT_QPA_PLATFORM", None)

    def run(self, *argv, timeout=300):
        return subprocess.run(["wine"] + list(argv), env=self.env, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def start(self, argv, log):
        return subprocess.Popen(["wine"] + argv, env=self.env, stdout=log, stderr=log,
                                preexec_fn=xdriver.die_with_parent)

    def drive_c(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)

    def stop(self):
        # Every program of this prefix, and its server; the prefix is ours alone.
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)


def only_loopback():
    return sorted(os.listdir("/sys/class/net")) == ["lo"]


def user_folder(wine):
    users = wine.drive_c("users")
    names = [n for n in os.listdir(users) if n not in ("Public", "public")]
    return os.path.join(users, names[0])


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--installer", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--deployment", required=True)
    p.add_argument("--work", required=True, help="a folder of its own, emptied first")
    p.add_argument("--screenshots", required=True)
    p.add_argument("--run-timeout", type=float, default=600)
    args = p.parse_args()

    if not only_loopback():
        print("installed_program: run me in a private network namespace (unshare -n)")
        return 1
    names = ["NT_SANDBOX_HTTPS_PORT", "NT_SANDBOX_SMTP_PORT", "NT_DESTINATION_IP",
             "NT_IP_LOOKUP_URL", "NT_IPERF_SERVER", "NT_IPERF_SERVER_BB", "NT_SMTP_SERVER",
             "NT_SMTP_PORT", "NT_SMTP_USER", "NT_SMTP_PASSWORD", "NT_EMAIL_FROM", "NT_EMAIL_TO"]
    cfg = {n: e2e_run.deployment_value(args, n) for n in names}
    if not (cfg["NT_DESTINATION_IP"].startswith("127.") and cfg["NT_SMTP_SERVER"] == "localhost"
            and cfg["NT_IP_LOOKUP_URL"].startswith("https://localhost:")):
        print("installed_program: the deployment is not the loopback sandbox; nothing was run")
        return 1

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    os.makedirs(args.screenshots, exist_ok=True)
    for old in os.listdir(args.screenshots):
        if old.startswith("wine-"):
            os.remove(os.path.join(args.screenshots, old))
    home = os.path.join(args.work, "home")
    os.makedirs(home)
    # The stand-ins' certificates: Windows' store does not know their CA, and
    # Wine's Schannel accepts them all the same.
    cfg["NT_CA_BUNDLE"] = os.path.join(args.work, "certs", "ca.pem")

    standins = x = wine = None
    try:
        standins = e2e_run.StandIns(args, cfg, args.work)
        x = xdriver.Xvfb()
        prefix = os.path.join(args.work, "prefix")
        subprocess.run([os.path.join(args.source, "windows", "wine_prefix.sh"), prefix],
                       check=True, env=dict(os.environ, HOME=home))
        wine = Wine(prefix, home, x.name)
        session(args, cfg, x, wine, standins)
    finally:
        if wine:
            wine.stop()
        if x:
            x.stop()
        if standins:
            standins.stop()
    if e2e_run.FAILURES:
        print("installed_program: %d check(s) failed; files kept in %s"
              % (len(e2e_run.FAILURES), args.work))
        return 1
    print("installed_program: every check passed")
    return 0


def session(args, cfg, x, wine, standins):
    print("--- install", flush=True)
    shutil.copy(args.installer, wine.drive_c("NetworkTEST-setup.exe"))
    done = wine.run("C:\\NetworkTEST-setup.exe", "/S")
    program_dir = wine.drive_c("Program Files", "Network TEST")
    check(done.returncode == 0, "the silent installer ends with status 0 (%d)" % done.returncode)
    listing = sorted(os.listdir(program_dir)) if os.path.isdir(program_dir) else []
    check("network-test.exe" in listing and "uninstall.exe" in listing and
          os.path.isfile(os.path.join(program_dir, "platforms", "qwindows.dll")) and
          os.path.isfile(os.path.join(program_dir, "assets", "Kelmorav-logo.png")),
          "Program Files\\Network TEST holds the program %s" % listing)
    user = user_folder(wine)
    shortcut = os.path.join(user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                            "Programs", "Network TEST.lnk")
    check(os.path.isfile(shortcut), "the Start menu holds Network TEST")
    documents = os.path.join(user, "Documents", "Network TEST")
    check(os.path.isdir(documents), "Documents\\Network TEST is made for the reports")
    check(os.path.realpath(documents).startswith(os.path.realpath(args.work)),
          "and it lies inside the test's own folder")
    if not os.path.isfile(shortcut):
        return

    print("--- welcome", flush=True)
    log = open(os.path.join(args.work, "program.log"), "wb")
    windows_shortcut = "C:\\" + os.path.relpath(shortcut, wine.drive_c()).replace("/", "\\")
    started = wine.start(["start", "/wait", windows_shortcut], log)
    window = x.find_window(TITLE, 90)
    if not check(window is not None, "the window opens from the Start-menu entry"):
        x.screenshot(os.path.join(args.screenshots, "wine-no-window.png"))
        return
    time.sleep(1.5)
    x.screenshot(os.path.join(args.screenshots, "wine-welcome.png"))
    ox, oy, width, height = x.origin(window)
    print("window at %d,%d size %dx%d" % (ox, oy, width, height), flush=True)
    print("--- (to be continued)", flush=True)
    started.poll()


if __name__ == "__main__":
    sys.exit(main())
