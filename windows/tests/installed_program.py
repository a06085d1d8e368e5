#!/usr/bin/python3
"""The Windows program as a subscriber gets it, under Wine: the installer run
silently in a fresh Wine prefix, then the program started from its Start-menu entry
on a private X server, against the loopback stand-ins of the sandbox deployment.

  foreign    the installer refuses a folder holding another program's files (a
             decoy .exe, .dll and assets\\) with status 2 and touches nothing;
  install    NetworkTEST-setup.exe /S puts the program into Program Files and the
             entry into the all-users Start menu; no user's Documents folder is
             touched (the program makes its own at start);
  welcome    the window opens from the entry, and Documents\\Network TEST of the
             user who started it is made (screenshot);
  refusal    an e-mail address without a dot after "@" is refused with the check 5
             message (screenshot) and nothing is written;
  run        a whole run: the report file in Documents\\Network TEST, in code page
             1250 (a Slovak locale) with CR LF line ends, its groups whole and in
             order; the lookup over HTTPS through Schannel succeeds; what Wine lacks
             (PowerShell, tracert, the carried Fping.exe and iperf3.exe) ends in
             failure records; the end panel shows;
  send       the report goes out over SMTPS through Schannel to the stand-in, the
             attachment byte for byte the report; the program closes itself;
  upgrade    another program's decoy .exe, .dll and assets\\ file put into the
             program's folder; the installer run again over the installation keeps
             them and the report, and leaves one entry in Apps and features;
  uninstall  uninstall.exe /S removes exactly the installer's files and the entry,
             keeps the decoys, the folders they are in and the reports.

Run inside a private network namespace (scripts/windows/test.sh does): it refuses to
run where any network interface but loopback exists.
"""

import argparse
import json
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
    """Whether this network namespace has no interface but loopback (/proc/net/dev
    follows the namespace; /sys/class/net shows the host's)."""
    with open("/proc/net/dev") as f:
        names = [line.split(":")[0].strip() for line in f.readlines()[2:]]
    return names == ["lo"]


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


UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
# Another program's files: names the program's own folder could hold, and an assets
# folder like its own.
DECOYS = {"other.exe": b"MZ another program", "Qt6Core.dll": b"MZ another program's Qt",
          "other.dll": b"MZ another library", os.path.join("assets", "other.png"): b"PNG"}
OUR_DECOYS = {"decoy.exe": b"MZ decoy", "decoy.dll": b"MZ decoy library",
              os.path.join("assets", "decoy.png"): b"PNG decoy"}


def plant(folder, files):
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def untouched(folder, files):
    return all(e2e_run.read(os.path.join(folder, name)) == data for name, data in files.items())


def listing(folder):
    """Every file below the folder, relative, sorted."""
    found = []
    for here, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(here, n), folder) for n in names]
    return sorted(found)


def uninstall_entries(wine):
    """The Apps-and-features entries named Network TEST."""
    out = wine.run("reg", "query", UNINSTALL_KEY, "/s").stdout.decode("utf-8", "replace")
    return sum(1 for line in out.splitlines()
               if line.split()[:2] == ["DisplayName", "REG_SZ"] and
               line.split("REG_SZ", 1)[1].strip() == TITLE)


def session(args, cfg, x, wine, standins):
    print("--- foreign: a folder holding another program is refused", flush=True)
    shutil.copy(args.installer, wine.drive_c("NetworkTEST-setup.exe"))
    foreign = wine.drive_c("OtherProgram")
    plant(foreign, DECOYS)
    # /D= takes the rest of the line as it is: a folder without spaces needs no quotes.
    done = wine.run("C:\\NetworkTEST-setup.exe", "/S", "/D=C:\\OtherProgram")
    check(done.returncode == 2, "the installer refuses it with status 2 (%d)" % done.returncode)
    check(listing(foreign) == sorted(DECOYS) and untouched(foreign, DECOYS),
          "and leaves its files as they were %s" % listing(foreign))
    check(uninstall_entries(wine) == 0, "and makes no entry in Apps and features")

    print("--- install", flush=True)
    done = wine.run("C:\\NetworkTEST-setup.exe", "/S")
    program_dir = wine.drive_c("Program Files", "Network TEST")
    check(done.returncode == 0, "the silent installer ends with status 0 (%d)" % done.returncode)
    installed = listing(program_dir) if os.path.isdir(program_dir) else []
    check("network-test.exe" in installed and "uninstall.exe" in installed and
          os.path.join("platforms", "qwindows.dll") in installed and
          os.path.join("assets", "Kelmorav-logo.png") in installed,
          "Program Files\\Network TEST holds the program %s" % installed)
    check(uninstall_entries(wine) == 1, "Apps and features holds one entry")
    user = user_folder(wine)
    shortcut = wine.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                            "Network TEST.lnk")
    check(os.path.isfile(shortcut), "the all-users Start menu holds Network TEST")
    check(not os.path.exists(os.path.join(user, "AppData", "Roaming", "Microsoft", "Windows",
                                          "Start Menu", "Programs", "Network TEST.lnk")),
          "and the installing user's own Start menu does not")
    documents = os.path.join(user, "Documents", "Network TEST")
    check(not os.path.exists(documents), "the installer makes no Documents\\Network TEST")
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
    program = e2e_run.Program.__new__(e2e_run.Program)  # only its window-relative places
    program.ox, program.oy, _, _ = x.origin(window)
    # "start" hands the shortcut to the shell and ends: the program is followed by its
    # process, whose exit status Wine keeps to itself.
    started.wait(30)
    pids = windows_processes("network-test.exe")
    check(len(pids) == 1, "one network-test.exe runs %s" % pids)
    check(os.path.isdir(documents), "the program started from the entry made the starting "
          "user's Documents\\Network TEST")
    check(os.path.realpath(documents).startswith(os.path.realpath(args.work)),
          "and it lies inside the test's own folder")
    refusal(args, x, program, documents)
    whole_run(args, x, program, documents)
    send(args, cfg, x, program, documents, standins)
    upgrade(wine, program_dir, installed, documents)
    uninstall(wine, program_dir, shortcut, documents)


# Window-relative places at 100% scaling (1100 x 750 window), as on Linux.
EMAIL_ENTRY = (90, 108)
ID_ENTRY = (90, 141)
NAME_ENTRY = (90, 174)
PHONE_ENTRY = (90, 212)
START_BUTTON = (90, 245)
STATUS_BOX = (330, 530, 620, 200)


def orange_pixels(pixels):
    """Pixels in the refusal messages' orange #DE752A."""
    return sum(1 for i in range(0, len(pixels), 3)
               if abs(pixels[i] - 0xDE) < 30 and abs(pixels[i + 1] - 0x75) < 30 and
               abs(pixels[i + 2] - 0x2A) < 30)


def text_bands(x, program, box):
    """The rows of a window-relative box that hold orange text, as (first, last) bands."""
    left, top = program.at(box[:2])
    _, _, rows = x.grab(left, top, box[2], box[3])
    bands = []
    for y, row in enumerate(rows):
        if orange_pixels(row) == 0:
            continue
        if bands and bands[-1][1] >= y - 2:
            bands[-1][1] = y
        else:
            bands.append([y, y])
    return bands


def type_into(x, program, place, text):
    x.click(*program.at(place))
    x.key("ctrl+a")
    x.type(text)


def refusal(args, x, program, documents):
    print("--- refusal: an e-mail address without a dot after the @", flush=True)
    type_into(x, program, EMAIL_ENTRY, BAD_EMAIL)
    before = orange_pixels(e2e_run.region(x, program, STATUS_BOX))
    x.click(*program.at(START_BUTTON))
    shown = wait_for(lambda: orange_pixels(e2e_run.region(x, program, STATUS_BOX)) > before + 300,
                     10)
    x.screenshot(os.path.join(args.screenshots, "wine-refusal.png"))
    check(shown, "START shows a refusal in orange in the status box")
    # The check 5 message alone has three lines, with two empty lines after the first.
    bands = text_bands(x, program, STATUS_BOX)
    check(len(bands) == 3 and bands[1][0] - bands[0][1] > 2 * (bands[2][0] - bands[1][1]),
          "the refusal has the shape of the check 5 message %s" % bands)
    time.sleep(1)
    check(os.listdir(documents) == [], "nothing is written on a refusal %s" % os.listdir(documents))


def whole_run(args, x, program, documents):
    print("--- run: START with valid details", flush=True)
    report = os.path.join(documents, "TEST_OUTPUT.txt")
    type_into(x, program, EMAIL_ENTRY, DETAILS["email"])
    type_into(x, program, ID_ENTRY, DETAILS["ID"])
    type_into(x, program, NAME_ENTRY, DETAILS["meno"])
    type_into(x, program, PHONE_ENTRY, DETAILS["cislo"])
    x.click(*program.at(START_BUTTON))
    if not check(wait_for(lambda: "Začiatok testu: ".encode("cp1250") in e2e_run.read(report), 60),
                 "START begins the run in Documents\\Network TEST"):
        x.screenshot(os.path.join(args.screenshots, "wine-start-failed.png"))
        return
    started = time.monotonic()
    shot = set()

    def finished():
        text = e2e_run.read(report)
        if b"racert to " in text and "trace" not in shot:
            shot.add("trace")
            x.screenshot(os.path.join(args.screenshots, "wine-running.png"))
        return TOTAL in text

    if not check(wait_for(finished, args.run_timeout, step=0.5),
                 "the run reaches its total time record (%.0f s)" % (time.monotonic() - started)):
        x.screenshot(os.path.join(args.screenshots, "wine-run-unfinished.png"))
        return
    data = e2e_run.read(report)
    check(data.count(b"\n") == data.count(b"\r\n") and b"\r\r" not in data,
          "every line of the report ends with CR LF")
    header = ("ID: %s\r\nEmail: %s; Meno a priezvisko: %s; Číslo: %s\r\n"
              % (DETAILS["ID"], DETAILS["email"], DETAILS["meno"], DETAILS["cislo"])).encode("cp1250")
    check(header in data, "the run header holds the details, in code page 1250")
    parsed = json_groups(report)
    if not check("error" not in parsed, "the report's record groups are whole and in order %s"
                 % parsed.get("error", "")):
        return
    groups = parsed["runs"][0]["groups"] if parsed["runs"] else []
    kinds = [(g["kind"], g["label"]) for g in groups]
    print("groups: %s" % kinds, flush=True)
    check(len(parsed["runs"]) == 1 and parsed["runs"][0]["complete"], "the report holds one whole run")
    check(kinds[:2] == [("header", ""), ("lookup", "")],
          "the public address lookup over HTTPS (Schannel) succeeds")
    # Wine's powershell.exe and netsh.exe are stubs that print nothing and exit 0: their
    # records are empty. netstat -e works under Wine.
    check([label for _, label in kinds[2:7]] == ["IP_address", "Network_adapter", "Route", "MTU",
                                                 "ERR"] and
          all(k in ("command", "command_failure") for k, _ in kinds[2:7]),
          "the five system commands leave their records in order %s" % kinds[2:7])
    check(b"Interface Statistics" in data and kinds[-2] == ("closing", ""),
          "netstat -e gives the counters, and the closing counters record follows the run")
    check(("trace_failure", "") in kinds and not any(k == "ping" for k, _ in kinds),
          "tracert, which Wine lacks, ends in the trace failure record and no ping follows")
    check([label for k, label in kinds if k == "throughput_failure"] ==
          ["UP", "DOWN", "BB UP", "BB DOWN"],
          "the four iperf3 runs end in failure records (no carried iperf3.exe here)")
    check(kinds[-1] == ("total", ""), "the run ends with the total time record")
    for needle in ("Error during tracert to 127.0.0.1: ", "returned non-zero exit status 9009.",
                   "Traceback details:", "Chyba pri Iperf teste UP: ", "Chybový výstup: "):
        check(needle.encode("cp1250") in data, "the report holds %r" % needle)
    check(wait_for(lambda: e2e_run.theme_green_pixels(e2e_run.region(x, program, e2e_run.CHECKBOX))
                   > 100, 30), "the end panel shows the check box")
    x.screenshot(os.path.join(args.screenshots, "wine-finished.png"))


def json_groups(report):
    out = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "..", "tests", "e2e",
                                                           "report_groups.py"), report, "cp1250"],
                         capture_output=True, text=True)
    return json.loads(out.stdout)


def send(args, cfg, x, program, documents, standins):
    print("--- send: the report over SMTPS through Schannel", flush=True)
    report = os.path.join(documents, "TEST_OUTPUT.txt")
    before = e2e_run.region(x, program, e2e_run.SEND_BUTTON)
    box = e2e_run.CHECKBOX
    x.click(*program.at((box[0] + 19, box[1] + 18)))
    check(wait_for(lambda: e2e_run.region(x, program, e2e_run.SEND_BUTTON) != before, 10),
          "ticking the check box changes the button")
    send_button = e2e_run.SEND_BUTTON
    x.click(*program.at((send_button[0] + 70, send_button[1] + 14)))
    if not check(wait_for(lambda: standins.messages(), 90), "the report e-mail arrives"):
        x.screenshot(os.path.join(args.screenshots, "wine-no-mail.png"))
        return
    counting = wait_for(lambda: e2e_run.red_pixels(e2e_run.region(x, program,
                                                                  e2e_run.CLOSE_BUTTON)) > 500, 20)
    counted_from = time.monotonic()
    check(counting, "the countdown shows the red close button")
    x.screenshot(os.path.join(args.screenshots, "wine-countdown.png"))
    e2e_run.check_mail(cfg, standins, e2e_run.read(report))
    ended = wait_for(lambda: not windows_processes("network-test.exe"), 60)
    waited = time.monotonic() - counted_from
    check(ended and 13.0 <= waited <= 20.0,
          "the program closes itself about 15 s after the countdown shows (%.1f s)" % waited)
    check(sorted(os.listdir(documents)) == ["TEST_OUTPUT.txt"],
          "Documents\\Network TEST holds only TEST_OUTPUT.txt %s" % sorted(os.listdir(documents)))
    log = e2e_run.read(os.path.join(args.work, "program.log"))
    check(cfg["NT_SMTP_PASSWORD"].encode() not in log and
          cfg["NT_SMTP_PASSWORD"].encode() not in e2e_run.read(report),
          "the mail password is in neither the report nor the program's output")


def windows_processes(name):
    """Wine processes of this machine running a program of that file name."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    argv0 = f.read().split(b"\0")[0].decode("utf-8", "replace")
            except OSError:
                continue
            if argv0.replace("\\", "/").lower().endswith("/" + name):
                found.append(int(entry))
    return found


def upgrade(wine, program_dir, installed, documents):
    print("--- upgrade: over the installation, with another program's files in its folder",
          flush=True)
    report = e2e_run.read(os.path.join(documents, "TEST_OUTPUT.txt"))
    plant(program_dir, OUR_DECOYS)
    done = wine.run("C:\\NetworkTEST-setup.exe", "/S")
    check(done.returncode == 0, "the installer ends with status 0 (%d)" % done.returncode)
    check(listing(program_dir) == sorted(installed + list(OUR_DECOYS)),
          "the folder holds the program and the other program's files %s" % listing(program_dir))
    check(untouched(program_dir, OUR_DECOYS), "those files are as they were")
    check(uninstall_entries(wine) == 1, "Apps and features still holds one entry")
    check(report and e2e_run.read(os.path.join(documents, "TEST_OUTPUT.txt")) == report,
          "the report is kept")


def uninstall(wine, program_dir, shortcut, documents):
    print("--- uninstall", flush=True)
    check(not windows_processes("network-test.exe"), "no network-test.exe is left running")
    done = wine.run("C:\\Program Files\\Network TEST\\uninstall.exe", "/S")
    # The uninstaller hands over to a copy of itself and returns at once.
    gone = wait_for(lambda: not os.path.exists(os.path.join(program_dir, "uninstall.exe")), 60)
    time.sleep(1)
    check(done.returncode == 0 and gone, "uninstall.exe /S removes the program")
    check(listing(program_dir) == sorted(OUR_DECOYS) and untouched(program_dir, OUR_DECOYS),
          "and exactly the installer's files: the other program's stay %s" % listing(program_dir))
    check(not os.path.exists(os.path.join(program_dir, "platforms")),
          "a folder of the program's own that is left empty goes")
    check(not os.path.exists(shortcut), "the all-users Start-menu entry goes")
    check(uninstall_entries(wine) == 0, "and the entry in Apps and features")
    check(os.path.isfile(os.path.join(documents, "TEST_OUTPUT.txt")), "the reports are kept")


if __name__ == "__main__":
    sys.exit(main())
