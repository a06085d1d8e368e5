#!/usr/bin/python3
"""The Linux package as a user gets it: cpack makes network-test_*.deb, which must
declare its dependencies, put the program on PATH with its assets beside it, carry
a desktop entry and an icon, and, unpacked, start from a writable folder with the
welcome screen (a screenshot goes to --screenshots).

Usage: deb_test.py --build BUILD_DIR --screenshots DIR
"""

import argparse
import configparser
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import xdriver  # noqa: E402
from checklist import FAILURES, check  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True)
    p.add_argument("--screenshots", required=True)
    args = p.parse_args()

    tmp = tempfile.mkdtemp(prefix="nt-deb-")
    x = program = None
    try:
        subprocess.run(["cpack", "-G", "DEB", "-B", tmp], cwd=args.build, check=True,
                       stdout=subprocess.DEVNULL)
        debs = glob.glob(os.path.join(tmp, "network-test_*.deb"))
        if not check(len(debs) == 1, "cpack makes one network-test_*.deb %s" % debs):
            return 1
        deb = debs[0]
        fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Depends"], check=True,
                                capture_output=True, text=True).stdout
        depends = fields.split("Depends:", 1)[-1]
        check("Package: network-test" in fields, "the package is called network-test")
        for need in ("fping", "iperf3", "traceroute", "iproute2", "libqt6widgets6", "libcurl4",
                     "libicu"):
            check(need in depends, "it depends on %s" % need)

        root = os.path.join(tmp, "root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        command = os.path.join(root, "usr/bin/network-test")
        check(os.path.islink(command) and
              os.path.realpath(command) == os.path.join(root, "usr/lib/network-test/network-test"),
              "usr/bin/network-test leads to the program in usr/lib/network-test")
        check(os.path.isfile(os.path.join(root, "usr/lib/network-test/assets/Kelmorav-logo.png")),
              "the logo sits in assets next to the program")
        check(os.path.isfile(os.path.join(root, "usr/share/icons/hicolor/256x256/apps/network-test.png")),
              "the icon is installed")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(root, "usr/share/applications/network-test.desktop"))
        desktop = entry["Desktop Entry"] if entry.has_section("Desktop Entry") else {}
        check(desktop.get("Exec") == "network-test" and desktop.get("Icon") == "network-test" and
              desktop.get("Type") == "Application", "the desktop entry starts network-test with its icon")

        # Started as a user would, from a folder of theirs.
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        x = xdriver.Xvfb()
        env = x.env()
        env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="xdg-", dir=tmp)
        program = subprocess.Popen([command], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True,
                                   preexec_fn=xdriver.die_with_parent)
        window = x.find_window("Network TEST", 60)
        if check(window is not None, "the unpacked program shows its window"):
            time.sleep(1.0)
            x.screenshot(os.path.join(args.screenshots, "deb-welcome.png"))
        check(program.poll() is None, "it keeps running on the welcome screen")
        check(os.listdir(work) == [], "it writes nothing before START")
    finally:
        if program and program.poll() is None:
            os.killpg(program.pid, 15)
            program.wait(10)
        if x:
            x.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    if FAILURES:
        print("deb: %d check(s) failed" % len(FAILURES))
        return 1
    print("deb: every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
