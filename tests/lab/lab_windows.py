#!/usr/bin/python3
"""Runs lab_window.py for several scenarios at once, each in a lab instance of its own
(scripts/lab.sh run), and passes only when every one passes. The scenarios spend
most of their time waiting on probes, so together they take about as long as the
longest. Exit status 77 (a CTest skip) when network namespaces cannot be made here.

Usage: lab_windows.py --scenarios A B ... --reader network-test-report
                      --screenshots DIR [--keep DIR] -- LAB_WINDOW_ARGUMENTS...
The reports and received mails are kept in --keep/SCENARIO when --keep is given; when
every scenario passed, lab_reader.py then reads them together, in a private network
namespace."""

import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--scenarios", nargs="+", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--keep")
    p.add_argument("--reader", required=True)
    p.add_argument("--screenshots", required=True)
    p.add_argument("rest", nargs=argparse.REMAINDER)
    args = p.parse_args()
    rest = args.rest[1:] if args.rest[:1] == ["--"] else args.rest
    lab = os.path.join(args.source, "scripts", "lab.sh")

    if subprocess.run([lab, "check"]).returncode != 0:
        print("lab: network namespaces cannot be made here (root, ip netns, nft and tc are "
              "needed); skipped")
        return SKIP

    logs = tempfile.mkdtemp(prefix="nt-lab-windows-")
    running = []
    for scenario in args.scenarios:
        extra = ["--keep", os.path.join(args.keep, scenario)] if args.keep else []
        log = open(os.path.join(logs, scenario + ".log"), "wb")
        argv = [lab, "run", scenario, "/usr/bin/python3", os.path.join(HERE, "lab_window.py"),
                "--source", args.source, "--reader", args.reader,
                "--screenshots", args.screenshots] + rest + extra
        running.append((scenario, log, time.monotonic(),
                        subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT)))
    results = []
    for scenario, log, started, proc in running:
        # Ended by lab.sh's own time limit (NT_LAB_TIMEOUT) before CTest's.
        code = proc.wait()
        log.close()
        results.append((scenario, code, time.monotonic() - started))
    failed = False
    for scenario, code, seconds in results:
        print("===== %s: exit status %d after %.0f s" % (scenario, code, seconds))
        with open(os.path.join(logs, scenario + ".log"), errors="replace") as f:
            sys.stdout.write(f.read())
        failed |= code != 0
    if not failed and args.keep:
        started = time.monotonic()
        reader = [sys.executable, os.path.join(HERE, "lab_reader.py"), "--reader", args.reader,
                  "--source", args.source, "--screenshots", args.screenshots]
        reader += [os.path.join(args.keep, s) for s in args.scenarios]
        code = subprocess.run(["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh"] +
                              reader).returncode
        print("===== the reader across the lab's reports: exit status %d after %.0f s"
              % (code, time.monotonic() - started))
        failed = code != 0
    if failed:
        print("lab windows: FAILED (logs in %s)" % logs)
        return 1
    print("lab windows: every scenario passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
