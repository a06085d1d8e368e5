#!/usr/bin/python3
"""Two builds of network-test-report over the same inputs, every output compared byte
for byte: for a change to the reader that must not change a byte of what it prints
(files moved, parsers split), the build before it against the build after it.

Usage: compare_renderings.py (--old BIN | --build-old REV) --new BIN [--runs N]
                             [--compose BIN] [--jobs N] [--source DIR]

  --old BIN        the build to compare against
  --build-old REV  build it here instead: the tree of the git revision REV (git archive
                   into a temporary folder), configured with CMake and only the target
                   network-test-report built (through ccache when it is installed, so
                   that a second build of the same revision costs little)
  --new BIN        the build under test
  --runs N         runs of the desk benchmark's corpus (mails.write_runs, the generator
                   desk_bench.py uses; default 1000, 100 a file)
  --compose BIN    reader_compose, for the lab-like, Windows, code-page, latency and
                   hostile reports it writes (default: the one of the build tree of
                   --new when it is there; "none" leaves them out)
  --jobs N         commands run at once (default: the cores this process may use)

For example, after a build in build/:
  tests/reader/compare_renderings.py --build-old main --new build/reader/network-test-report
  tests/reader/compare_renderings.py --old /tmp/before/network-test-report \\
      --new build/reader/network-test-report --runs 200

The inputs: every file of the fuzz corpus (tests/fuzz/corpus, also those of the other
fuzz targets: the reader says what it finds in them), the reports of the stage and
report tests and the reader's fixtures (the sandbox report and mail, the lab's reports
and mails), the folders holding them, all of them in one command, a path that does not
exist, the benchmark corpus, and reader_compose's reports.

The commands: on each input the text summary, --json, --csv, --html FILE (with its text
on standard output), --rtt-rise 5 --json; where an input holds a byte beyond ASCII, each
--encoding the tool names (its own list, from its usage message), as text and as
--json --html FILE. Then stores: every input ingested into a fresh SQLite file by each
build, twice (the second time nothing is new), the stores' rows compared, and on each
store hops (text, --json, --html), fleet (text, --json, --csv, --html, and each with
--since); a store of the lab's reports alone, one ingested with --encoding cp1250, and a
store that does not exist. Last, the command line's own texts: --help and usage faults.
Compared for every command: the exit status, standard output, standard error and the
page it wrote.

Paths and times. Every output names its input files (absolute paths here: the same for
both builds), and the store's messages name the store; the pages and stores are written
by relative names in a folder of each build's own, so every path either build prints is
the same and nothing is rewritten. The tool reads no clock: the times it prints are the
reports' own. No output is normalised.

Prints each difference (the input, the command, the output and its first differing
line) and the count of inputs and of outputs compared; exit status 1 on any difference,
2 when a build cannot be made or run. Not a CTest test: comparing a build with itself
would prove nothing, and the build before a change is the developer's to name.
"""

import argparse
import concurrent.futures
import filecmp
import itertools
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mails  # noqa: E402

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TARGET = "network-test-report"
PAGE = "page.html"
# A day within the benchmark corpus's November and before the lab's reports.
SINCE = "2026-11-24"
# The same surroundings for both builds.
ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", TZ="UTC")


def fail(why):
    """A build that cannot be made or run: said, exit status 2."""
    sys.stderr.write("compare_renderings: %s\n" % why)
    sys.exit(2)


# --- the build of a revision ------------------------------------------------------

def build_revision(source, rev, folder):
    """The reader of git revision rev built in folder; returns its binary."""
    sha = subprocess.run(["git", "-C", source, "rev-parse", "--verify", rev + "^{commit}"],
                         capture_output=True, text=True)
    if sha.returncode != 0:
        fail("no git revision %s: %s" % (rev, sha.stderr.strip()))
    sha = sha.stdout.strip()
    tree, build = os.path.join(folder, "src"), os.path.join(folder, "build")
    os.makedirs(tree)
    archive = subprocess.Popen(["git", "-C", source, "archive", "--format=tar", sha], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", tree], stdin=archive.stdout, check=True)
    if archive.wait() != 0:
        fail("git archive %s failed" % sha)
    configure = ["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    env = dict(os.environ)
    if shutil.which("ccache"):
        configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        # Paths below the temporary folder hashed as relative ones: the next build of
        # the same revision, in another temporary folder, is found in the cache.
        env.update(CCACHE_BASEDIR=folder, CCACHE_NOHASHDIR="1")
    print("building %s (%s) in %s" % (rev, sha[:10], build), flush=True)
    start = time.monotonic()
    for step in (configure, ["cmake", "--build", build, "--target", TARGET, "-j", str(os.cpu_count())]):
        p = subprocess.run(step, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if p.returncode != 0:
            sys.stderr.write(p.stdout.decode("utf-8", "replace")[-4000:])
            fail("%s failed" % " ".join(step[:3]))
    for top, _, files in os.walk(build):
        if TARGET in files and os.access(os.path.join(top, TARGET), os.X_OK):
            print("built in %.0f s" % (time.monotonic() - start), flush=True)
            return os.path.join(top, TARGET)
    fail("the build of %s made no %s" % (rev, TARGET))


# --- the inputs -------------------------------------------------------------------

class Input:
    def __init__(self, name, paths):
        self.name, self.paths = name, paths

    def beyond_ascii(self):
        """Whether the encoding can matter: a byte beyond ASCII in any file."""
        files = []
        for path in self.paths:
            if os.path.isdir(path):
                files += [os.path.join(t, f) for t, _, fs in os.walk(path) for f in fs]
            elif os.path.isfile(path):
                files.append(path)
        return any(re.search(rb"[\x80-\xff]", open(f, "rb").read()) for f in files)


def files_below(folder, pattern=None):
    found = sorted(os.path.join(t, f) for t, _, fs in os.walk(folder) for f in fs)
    return [f for f in found if pattern is None or re.search(pattern, f)]


def composed_inputs(compose, folder):
    """reader_compose's reports, as cli_test.py makes them."""
    runs = [[folder], ["--latency", folder], ["--hostile", folder]]
    runs += [["--code-page", page, folder] for page in ("windows-1250", "windows-1252", "windows-1251",
                                                         "windows-1257")]
    for extra in runs:
        subprocess.run([compose, *extra], check=True, timeout=120, stdout=subprocess.DEVNULL)
    return files_below(folder)


def gather_inputs(source, work, runs, compose):
    def shown(path):
        for top, mark in ((source, ""), (work, "(made here) ")):
            if path.startswith(top + os.sep):
                return mark + os.path.relpath(path, top)
        return path

    fixtures = os.path.join(source, "tests/reader/fixtures")
    folders = [os.path.join(source, "tests/fuzz/corpus"),
               os.path.join(source, "tests/probes/stages/fixtures"),
               os.path.join(source, "tests/run/report/fixtures"), fixtures]
    small = files_below(folders[0])
    for folder in folders[1:]:
        small += files_below(folder, r"\.(txt|eml)$")
    if compose:
        composed = os.path.join(work, "composed")
        small += composed_inputs(compose, composed)
        folders.append(composed)
    inputs = [Input(shown(f), [f]) for f in small]
    inputs += [Input(shown(f) + "/", [f]) for f in folders]
    inputs.append(Input("every file above in one command (%d)" % len(small), small))
    inputs.append(Input("a path that does not exist", [os.path.join(work, "absent", "TEST_OUTPUT.txt")]))
    bench = os.path.join(work, "bench")
    mails.write_runs(bench, 0, runs)
    inputs.append(Input("the benchmark corpus (%d runs)" % runs, [bench]))
    return inputs, small + [bench]


# --- running and comparing --------------------------------------------------------

class Command:
    """One command line (BIN stands for either build), run in a folder of each build's
    own; outputs: the files it writes there besides standard output and error."""

    def __init__(self, what, args, outputs=()):
        self.what, self.args, self.outputs = what, args, list(outputs)

    def shown(self):
        return " ".join(["BIN"] + [a if re.fullmatch(r"[\w./:=@%+-]+", a) else repr(a) for a in self.args])


def run(binary, command, folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "stdout"), "wb") as out, open(os.path.join(folder, "stderr"), "wb") as err:
        p = subprocess.run([binary, *command.args], cwd=folder, stdout=out, stderr=err, env=ENV, timeout=600)
    return p.returncode


def first_difference(a, b):
    """Where two files first differ: the line (from 1), the column in it, and both
    lines around that column."""
    with open(a, "rb") as fa, open(b, "rb") as fb:
        for n, (la, lb) in enumerate(itertools.zip_longest(fa, fb), 1):
            if la != lb:
                la, lb = la or b"", lb or b""
                col = next((i for i, (x, y) in enumerate(zip(la, lb)) if x != y), min(len(la), len(lb)))
                return "line %d differs at column %d\n      old: %s\n      new: %s" % (
                    n, col + 1, excerpt(la, col), excerpt(lb, col))
    return "the same"


def excerpt(line, col):
    """A line around a column: a JSON line of a whole run is cut to the place."""
    if not line:
        return "(nothing: the file ends)"
    start = max(0, col - 80)
    return ("..." if start else "") + repr(line[start:col + 120]) + ("..." if col + 120 < len(line) else "")


def compare_outputs(name, command, old_dir, new_dir, codes, names):
    """Differences of one command's outputs: a list of texts."""
    found = []
    if codes[0] != codes[1]:
        found.append("exit status %d, now %d" % codes)
    for output in names:
        a, b = os.path.join(old_dir, output), os.path.join(new_dir, output)
        if os.path.exists(a) != os.path.exists(b):
            found.append("%s: %s" % (output, "written only by the old" if os.path.exists(a) else
                                     "written only by the new"))
        elif os.path.exists(a) and not filecmp.cmp(a, b, shallow=False):
            found.append("%s: %s" % (output.split(".", 1)[-1], first_difference(a, b)))
    return ["DIFFERENT  %s\n    command: %s\n    %s" % (name, command.shown(), f) for f in found]


class Comparison:
    def __init__(self, old, new, work):
        self.old, self.new, self.work = old, new, work
        self.outputs = 0
        self.differences = []  # (the job's number, text): printed in the jobs' order
        self.lock = threading.Lock()

    def add(self, job, outputs, differences):
        with self.lock:
            self.outputs += outputs
            self.differences += [(job, d) for d in differences]

    def folders(self, job):
        return os.path.join(self.work, "old", str(job)), os.path.join(self.work, "new", str(job))

    def one(self, job, name, command):
        """A command on its own: run by each build, compared, its folders removed."""
        old_dir, new_dir = self.folders(job)
        codes = run(self.old, command, old_dir), run(self.new, command, new_dir)
        names = ["stdout", "stderr"] + command.outputs
        self.add(job, 1 + len(names), compare_outputs(name, command, old_dir, new_dir, codes, names))
        shutil.rmtree(old_dir, ignore_errors=True)
        shutil.rmtree(new_dir, ignore_errors=True)

    def sequence(self, job, name, commands, stores):
        """Commands in order in one folder for each build (a store and what reads it);
        then each command's outputs compared, and each store's rows."""
        old_dir, new_dir = self.folders(job)
        results = []
        for k, command in enumerate(commands):
            codes = []
            for binary, top in ((self.old, old_dir), (self.new, new_dir)):
                codes.append(run(binary, command, top))
                for output in ["stdout", "stderr"] + command.outputs:
                    if os.path.exists(os.path.join(top, output)):
                        os.replace(os.path.join(top, output), os.path.join(top, "%d.%s" % (k, output)))
            results.append(tuple(codes))
        for k, (command, codes) in enumerate(zip(commands, results)):
            names = ["%d.%s" % (k, o) for o in ["stdout", "stderr"] + command.outputs]
            self.add(job, 1 + len(names), compare_outputs("%s: %s" % (name, command.what), command, old_dir,
                                                          new_dir, codes, names))
        for store in stores:
            rows = [store_rows(os.path.join(top, store)) for top in (old_dir, new_dir)]
            found = []
            if rows[0] != rows[1]:
                n = next((i for i, (a, b) in enumerate(zip(*rows)) if a != b), min(map(len, rows)))
                found.append("DIFFERENT  %s\n    the rows of %s: statement %d of its sorted dump\n"
                             "      old: %s\n      new: %s" %
                             (name, store, n + 1, *(excerpt((r[n] if n < len(r) else "").encode(), 0)
                                                    for r in rows)))
            self.add(job, 1, found)
        shutil.rmtree(old_dir, ignore_errors=True)
        shutil.rmtree(new_dir, ignore_errors=True)


def store_rows(path):
    """An SQLite store as SQL statements, sorted: what it holds, whatever the order
    its rows were written in."""
    if not os.path.exists(path):
        return []
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return sorted(db.iterdump())
    finally:
        db.close()


def encodings(binary):
    """The encoding names the tool takes, from its own usage message."""
    p = subprocess.run([binary, "--encoding", "?", "x"], capture_output=True, env=ENV)
    m = re.search(r'unknown encoding "\?" \(([^)]*)\)', p.stderr.decode("utf-8", "replace"))
    if not m:
        fail("%s names no encodings: %r" % (binary, p.stderr[-300:]))
    return [n.strip() for n in m.group(1).split(",")]


def read_commands(paths, all_encodings):
    commands = [Command("text", [*paths]), Command("--json", ["--json", *paths]),
                Command("--csv", ["--csv", *paths]),
                Command("--html", ["--html", PAGE, *paths], [PAGE]),
                Command("--rtt-rise --json", ["--rtt-rise", "5", "--json", *paths])]
    for e in all_encodings:
        commands += [Command("--encoding " + e, ["--encoding", e, *paths]),
                     Command("--encoding %s --json --html" % e,
                             ["--encoding", e, "--json", "--html", PAGE, *paths], [PAGE])]
    return commands


def store_commands(db, paths, ingest_extra=()):
    ingest = ["ingest", *paths, "--db", db, *ingest_extra]
    commands = [Command("ingest", ingest), Command("ingest again", ingest)]
    for view, renderings in (("hops", ([], ["--json"], ["--html", PAGE])),
                             ("fleet", ([], ["--json"], ["--csv"], ["--html", PAGE])),
                             ("fleet --since", ([], ["--json"], ["--csv"], ["--html", PAGE]))):
        for extra in renderings:
            since = ["--since", SINCE] if view.endswith("--since") else []
            commands.append(Command(" ".join([view, *extra]), [view.split()[0], "--db", db, *since, *extra],
                                    [PAGE] if PAGE in extra else []))
    return commands


USAGE = [["--help"], ["-h"], [], ["--frobnicate"], ["--json", "--csv", "x"], ["--encoding"],
         ["--encoding", "latin9", "x"], ["--rtt-rise", "-5", "x"], ["--rtt-rise"], ["--html"], ["ingest", "x"],
         ["hops"], ["fleet"], ["fleet", "--db", "absent.sqlite", "--since", "24.11.2026"],
         ["hops", "--db", "absent.sqlite"], ["fleet", "--db", "absent.sqlite", "--json"],
         ["hops", "--db", "absent.sqlite", "--csv"], ["fetch", "imaps://127.0.0.1:9/INBOX", "--rtt-rise", "5"]]


def main():
    p = argparse.ArgumentParser(description="network-test-report: two builds' outputs compared byte for byte")
    old = p.add_mutually_exclusive_group(required=True)
    old.add_argument("--old", help="the build to compare against")
    old.add_argument("--build-old", metavar="REV", help="build the reader of git revision REV to compare against")
    p.add_argument("--new", required=True, help="the build under test")
    p.add_argument("--runs", type=int, default=1000)
    p.add_argument("--compose")
    p.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    p.add_argument("--source", default=SOURCE)
    a = p.parse_args()
    start = time.monotonic()
    work = tempfile.mkdtemp(prefix="nt-compare-")
    try:
        if a.build_old:
            a.old = build_revision(a.source, a.build_old, os.path.join(work, "old-build"))
        binaries = [os.path.abspath(b) for b in (a.old, a.new)]
        for b in binaries:
            if not os.access(b, os.X_OK):
                fail("%s is no program" % b)
        compose = a.compose
        if compose is None:
            guess = os.path.join(os.path.dirname(binaries[1]), "..", "tests", "reader", "reader_compose")
            compose = guess if os.access(guess, os.X_OK) else "none"
        compose = None if compose == "none" else os.path.abspath(compose)
        print("old: %s\nnew: %s\ncomposed reports: %s" % (binaries[0], binaries[1], compose or "none"),
              flush=True)
        inputs, every = gather_inputs(a.source, os.path.join(work, "inputs"), a.runs, compose)
        names = list(dict.fromkeys(encodings(binaries[0]) + encodings(binaries[1])))
        others = [n for n in names if n != "utf-8"]
        c = Comparison(*binaries, work)
        jobs = []
        for i in inputs:
            beyond = i.beyond_ascii()
            jobs += [(c.one, i.name, command) for command in read_commands(i.paths, others if beyond else [])]
        lab = os.path.join(a.source, "tests/reader/fixtures/lab")
        stores = [("store of every input", store_commands("store.sqlite", every), ["store.sqlite"]),
                  ("store of the lab's reports", store_commands("lab.sqlite", [lab]), ["lab.sqlite"]),
                  ("store ingested as cp1250", store_commands("cp1250.sqlite", every, ["--encoding", "cp1250"]),
                   ["cp1250.sqlite"])]
        # The long sequences first, so that they do not end the run alone.
        jobs = [(c.sequence, *s) for s in stores] + jobs
        jobs += [(c.one, "the command line", Command(" ".join(u) or "(nothing)", u)) for u in USAGE]
        with concurrent.futures.ThreadPoolExecutor(max(1, a.jobs)) as pool:
            for f in [pool.submit(job[0], k, *job[1:]) for k, job in enumerate(jobs)]:
                f.result()
        for _, d in sorted(c.differences, key=lambda d: d[0]):
            print(d)
        commands = len(jobs) - len(stores) + sum(len(s[1]) for s in stores)
        print("%d input(s), %d command(s) run by each build, %d output(s) compared (exit status, standard "
              "output and error, pages, store rows): %d difference(s); %.0f s" %
              (len(inputs), commands, c.outputs, len(c.differences), time.monotonic() - start))
        return 1 if c.differences else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
